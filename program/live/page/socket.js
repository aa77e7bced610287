// The page's WebSocket for text (/ws?text: Protocol.h), in a worker of its
// own that does nothing else, so a request goes out as soon as the page asks,
// whatever the page is receiving, decoding or drawing: the lists come on a
// socket of their own, in another worker (decoder.js). Reconnects by itself.
//
// To the page: {status: TEXT} the connection's state; {message: OBJECT} a
// control message from the server; {error: TEXT}.
// From the page: {send: TEXT} a control message to send.
import { Reconnecting } from './reconnect.js';

const socket = new Reconnecting('/ws?text', {
  connecting: () => self.postMessage({ status: 'connecting' }),
  opened: () => self.postMessage({ status: 'connected' }),
  closed: (event) => self.postMessage({ status: event.reason ? `closed: ${event.reason}` : 'closed, reconnecting' }),
  message(event) {
    let message;
    try {
      message = JSON.parse(event.data);
    } catch {
      self.postMessage({ error: 'unreadable message from the server' });
      return;
    }
    self.postMessage({ message });
  },
});

self.addEventListener('message', ({ data }) => {
  if (typeof data.send === 'string') socket.send(data.send);
});
