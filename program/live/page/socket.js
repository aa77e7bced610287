// The page's WebSocket at /ws, in a worker of its own: a list of 1.6 million
// entries is received, checked and measured here, so the page's thread only
// copies it into the view and stays free for the controls and the camera.
// Reconnects by itself.
//
// To the page: {status: TEXT} the connection's state; {message: OBJECT} a
// control message from the server; {list: {execution, count, positions,
// lengths, trunk, box, wide}} a list decoded and measured (list.js), its arrays
// transferred; {error: TEXT}.
// From the page: {send: TEXT} a control message to send; {drawn: true} the
// page took the last list and may be given the next.
// The page is given one list at a time: one that arrives while it has not
// taken the last waits here, and a newer one takes its place. When the page
// has taken its list and none waits, the server is told {"type":"drawn"}: it
// then sends the newest list, and none while the page is busy with one.
import { decodeList, measureList, wideSegments } from './list.js';

const url = new URL('/ws', self.location.href);
url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';

let socket = null;
let pageReady = true;
let waiting = null;

function giveList(list) {
  pageReady = false;
  const transfer = [list.lengths.buffer, list.wide.buffer];
  if (list.positions.buffer !== list.lengths.buffer) transfer.push(list.positions.buffer);
  self.postMessage({ list }, transfer);
}

function onList(buffer) {
  let list;
  try {
    const decoded = decodeList(buffer);
    const measured = measureList(decoded.positions, decoded.count);
    list = { ...decoded, ...measured, wide: wideSegments(decoded.positions, measured.lengths, decoded.count, measured.trunk) };
  } catch (e) {
    self.postMessage({ error: e.message });
    return;
  }
  if (pageReady) giveList(list);
  else waiting = list;
}

function onMessage(event) {
  if (event.data instanceof ArrayBuffer) {
    onList(event.data);
    return;
  }
  let message;
  try {
    message = JSON.parse(event.data);
  } catch {
    self.postMessage({ error: 'unreadable message from the server' });
    return;
  }
  self.postMessage({ message });
}

function open() {
  self.postMessage({ status: 'connecting' });
  socket = new WebSocket(url);
  socket.binaryType = 'arraybuffer';
  socket.addEventListener('open', () => self.postMessage({ status: 'connected' }));
  socket.addEventListener('message', onMessage);
  socket.addEventListener('close', (event) => {
    self.postMessage({ status: event.reason ? `closed: ${event.reason}` : 'closed, reconnecting' });
    socket = null;
    setTimeout(open, 1000);
  });
}

self.addEventListener('message', ({ data }) => {
  if (typeof data.send === 'string') {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(data.send);
  } else if (data.drawn) {
    pageReady = true;
    if (waiting) {
      const list = waiting;
      waiting = null;
      giveList(list);
    } else if (socket && socket.readyState === WebSocket.OPEN) {
      socket.send('{"type":"drawn"}');
    }
  }
});

open();
