// The lists, decoded and measured (list.js) in a worker, handed to the page
// one at a time (decoder.js for the server's lists, node.js for the node's
// own): one that arrives while the page has not taken the last waits here,
// and a newer one takes its place.
//
// To the page: {list: {execution, count, positions, lengths, trunk, box,
// wide}}, its arrays transferred; {error: TEXT} for a list that does not
// decode.
import { decodeList, measureList, wideSegments } from './list.js';

export class ListHandover {
  constructor() {
    this.pageReady = true;
    this.waiting = null;
  }

  // a list message: given to the page if it is ready, else kept as the next
  received(buffer) {
    let list;
    try {
      const decoded = decodeList(buffer);
      const measured = measureList(decoded.positions, decoded.count);
      list = { ...decoded, ...measured, wide: wideSegments(decoded.positions, measured.lengths, decoded.count, measured.trunk) };
    } catch (e) {
      self.postMessage({ error: e.message });
      return;
    }
    if (this.pageReady) this.give(list);
    else this.waiting = list;
  }

  // the page took its list: gives it the one waiting; false when none waited
  drawn() {
    this.pageReady = true;
    if (!this.waiting) return false;
    const list = this.waiting;
    this.waiting = null;
    this.give(list);
    return true;
  }

  // the list waiting, if any, is of a session that is gone
  drop() {
    this.waiting = null;
  }

  give(list) {
    this.pageReady = false;
    const transfer = [list.lengths.buffer, list.wide.buffer];
    if (list.positions.buffer !== list.lengths.buffer) transfer.push(list.positions.buffer);
    self.postMessage({ list }, transfer);
  }
}
