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
// The page is given one list at a time: one that arrives while it has not
// taken the last waits here, and a newer one takes its place. When the page
// has taken its list and none waits, the server is told {"type":"drawn"}: it
// then sends the newest list, and none while the page is busy with one.
import { decodeList, measureList, wideSegments } from './list.js';
import { Reconnecting } from './reconnect.js';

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

const socket = new Reconnecting('/ws?lists', {
  message(event) {
    if (event.data instanceof ArrayBuffer) onList(event.data);
  },
});

self.addEventListener('message', ({ data }) => {
  if (!data.drawn) return;
  pageReady = true;
  if (waiting) {
    const list = waiting;
    waiting = null;
    giveList(list);
  } else {
    socket.send('{"type":"drawn"}');
  }
});
