// The lists, on a WebSocket of their own (/ws?lists: Protocol.h), received,
// decoded and measured (list.js) in this worker: a list of 1.6 million
// entries takes it a tenth of a second or more, and the socket that carries
// the page's requests (socket.js) must not wait for that, or a press or the
// release of a hold would reach the server that much late. Reconnects by
// itself.
//
// To the page: {list: {execution, count, positions, lengths, trunk, box,
// wide}}, its arrays transferred; {error: TEXT}. From the page: {drawn: true}
// the page took the last list and may be given the next.
// The page is given one list at a time (handover.js). When the page
// has taken its list and none waits, the server is told {"type":"drawn"}: it
// then sends the newest list, and none while the page is busy with one.
import { ListHandover } from './handover.js';
import { Reconnecting } from './reconnect.js';

const lists = new ListHandover();

const socket = new Reconnecting('/ws?lists', {
  message(event) {
    if (event.data instanceof ArrayBuffer) lists.received(event.data);
  },
});

self.addEventListener('message', ({ data }) => {
  if (data.drawn && !lists.drawn()) socket.send('{"type":"drawn"}');
});
