// The live page's plain modules under Node: the binary list decoding and
// measuring, the reading of the server's number texts and the recorder's
// timeline text, and the earlier session it keeps; the lists' handover from
// their worker to the view, its workers and frames played by the test.
import assert from 'node:assert/strict';
import { connect } from '../../program/live/page/connection.js';
import { decodeList, measureList, wideSegments } from '../../program/live/page/list.js';
import { readNumber } from '../../program/live/page/panel.js';
import { Recorder } from '../../program/live/page/recorder.js';

// a list message as the server sends it
function listMessage({ magic = 'TVL1', flags = 1, execution = 7n, count, entries, extra = 0 }) {
  const stride = flags & 1 ? 3 : 4;
  const entryBytes = (entries ?? []).length * 4;
  const buffer = new ArrayBuffer(20 + entryBytes + extra);
  const view = new DataView(buffer);
  for (let i = 0; i < 4; ++i) view.setUint8(i, magic.charCodeAt(i));
  view.setUint32(4, flags, true);
  view.setBigUint64(8, execution, true);
  view.setUint32(16, count ?? (entries ?? []).length / stride, true);
  (entries ?? []).forEach((v, i) => view.setFloat32(20 + 4 * i, v, true));
  return buffer;
}

const bits = (f) => new Uint32Array(new Float32Array([f]).buffer)[0];
const sameFloats = (actual, expected) =>
  assert.deepEqual(Array.from(actual, bits), Array.from(new Float32Array(expected), bits));

// decoded: x,y,z of every entry in order, bit for bit (-0 and NaN as sent)
{
  const xyz = [0, 0, 0, 0.5, 1, -0, NaN, Infinity, -3.25e-7, 1e30, -1e-30, 2];
  const cases = [
    { name: 'x,y,z entries', flags: 1, entries: xyz, want: xyz },
    {
      name: 'x,y,z,w entries lose w',
      flags: 0,
      entries: [0, 0, 0, 1, 0.5, 1, -0, 0.25, NaN, Infinity, -3.25e-7, 7, 1e30, -1e-30, 2, NaN],
      want: xyz,
    },
    { name: 'no entries', flags: 1, entries: [], want: [] },
  ];
  for (const c of cases) {
    const list = decodeList(listMessage({ flags: c.flags, execution: 2n ** 40n + 3n, entries: c.entries }));
    assert.equal(list.count, c.want.length / 3, c.name);
    assert.equal(list.execution, 2 ** 40 + 3, c.name);
    assert.equal(list.everyWIsOne, c.flags === 1, c.name);
    sameFloats(list.positions, c.want);
  }
}

// refused: a message that is not a whole list of the count it gives
{
  const two = [1, 2, 3, 4, 5, 6];
  const cases = [
    { name: 'shorter than a header', buffer: new ArrayBuffer(19), error: /too short/ },
    { name: 'another magic', buffer: listMessage({ magic: 'TVL2', entries: two }), error: /TVL1/ },
    { name: 'fewer entries than counted', buffer: listMessage({ count: 3, entries: two }), error: /3 entries/ },
    { name: 'bytes after the entries', buffer: listMessage({ entries: two, extra: 4 }), error: /2 entries/ },
    { name: 'x,y,z,w counted as x,y,z', buffer: listMessage({ flags: 0, count: 2, entries: two }), error: /2 entries/ },
    { name: 'a count past the message', buffer: listMessage({ count: 0xffffffff, entries: two }), error: /entries/ },
  ];
  for (const c of cases) assert.throws(() => decodeList(c.buffer), c.error, c.name);
}

// measured: lengths on both entries of a segment, the trunk, and a box that
// segments with a NaN or infinite end do not widen
{
  const cases = [
    {
      name: 'two segments',
      xyz: [0, 1, 0, 0, 0, 0, /**/ 3, 1, 4, 0, 1, 0],
      lengths: [1, 1, 5, 5],
      trunk: 5,
      box: { min: [0, 0, 0], max: [3, 1, 4] },
    },
    {
      name: 'a NaN end and an infinite end widen nothing',
      xyz: [0, 1, 0, 0, 0, 0, /**/ NaN, 9, 9, 0, 1, 0, /**/ 1e30, Infinity, 0, -1e30, 0, 0, /**/ -2, 1, 0, 0, 1, 0],
      lengths: [1, 1, NaN, NaN, Infinity, Infinity, 2, 2],
      trunk: 2,
      box: { min: [-2, 0, 0], max: [0, 1, 0] },
    },
    {
      // measured in doubles: framed, though its length as a float is infinite
      name: 'finite ends further apart than the largest float',
      xyz: [2 ** 127, 0, 0, -(2 ** 127), 0, 0],
      lengths: [Infinity, Infinity],
      trunk: 2 ** 128,
      box: { min: [-(2 ** 127), 0, 0], max: [2 ** 127, 0, 0] },
    },
    { name: 'only non-finite segments', xyz: [NaN, 0, 0, 0, 0, 0], lengths: [NaN, NaN], trunk: 0, box: null },
    { name: 'an unpaired last entry', xyz: [0, 2, 0, 0, 0, 0, 7, 7, 7], lengths: [2, 2, 0], trunk: 2, box: { min: [0, 0, 0], max: [0, 2, 0] } },
    { name: 'no entries', xyz: [], lengths: [], trunk: 0, box: null },
  ];
  for (const c of cases) {
    const m = measureList(new Float32Array(c.xyz), c.xyz.length / 3 | 0);
    sameFloats(m.lengths, c.lengths);
    assert.equal(m.trunk, c.trunk, c.name);
    assert.deepEqual(m.box, c.box, c.name);
  }
}

// the segments drawn wide: those of the first levels by their length, with
// their ends and length, none of no finite length
{
  // lengths 1, 0.7071, 0.5 (levels 1 to 3), a NaN end, then a last unpaired entry
  const xyz = [0, 1, 0, 0, 0, 0, /**/ 0, 1.7071, 0, 0, 1, 0, /**/ 0.5, 1, 0, 0, 1, 0, /**/ NaN, 1, 0, 0, 1, 0, /**/ 9, 9, 9];
  const count = xyz.length / 3;
  const positions = new Float32Array(xyz);
  const { lengths, trunk } = measureList(positions, count);
  const cases = [
    { levels: 1, segments: [0] },
    { levels: 2, segments: [0, 1] },
    { levels: 3, segments: [0, 1, 2] },
    { levels: 13, segments: [0, 1, 2] },
  ];
  for (const c of cases) {
    const wide = wideSegments(positions, lengths, count, trunk, c.levels);
    const want = c.segments.flatMap((s) => [...xyz.slice(6 * s, 6 * s + 6), lengths[2 * s]]);
    sameFloats(wide, want);
  }
  assert.equal(wideSegments(new Float32Array(0), new Float32Array(0), 0, 0).length, 0);
}

// the server's texts of a port's number, as numbers
{
  const cases = [
    ['0.5', 0.5],
    ['-0', -0],
    ['0.90000000000000002', 0.9],
    ['1.0000000000000001e-300', 1e-300],
    ['nan', NaN],
    ['inf', Infinity],
    ['-inf', -Infinity],
    ['18446744073709551615', 18446744073709551615],
    ['3', 3],
    ['', NaN],
    [0.25, 0.25],
  ];
  for (const [text, want] of cases) assert.ok(Object.is(readNumber(text), want), `${text} reads as ${want}`);
}

// the recorder: the server's history, then every line in order, one a line
{
  const r = new Recorder();
  assert.equal(r.text(), '');
  r.restart('start\n1 0 0.5 0.90000000000000002 3\n');
  r.append('disable');
  r.append('0 0 nan inf 18446744073709551615');
  assert.equal(r.count, 4);
  assert.equal(r.text(), 'start\n1 0 0.5 0.90000000000000002 3\ndisable\n0 0 nan inf 18446744073709551615\n');
  // a reconnect to the same server: its history holds the whole session,
  // what ran while the page was away included, and replaces the lines
  r.restart('start\n1 0 0.5 0.90000000000000002 3\ndisable\n0 0 nan inf 18446744073709551615\nenable\n');
  assert.equal(r.count, 5);
  assert.equal(r.earlierCount, 0);
  // another server's history does not continue the recording: the recording
  // stays as the earlier session, the last one only
  const cases = [
    { name: 'a shorter session', history: 'start\n0 0 0.5 1 3', text: 'start\n0 0 0.5 1 3\n' },
    { name: 'a longer one that differs', history: 'start\n1 0 0.5 1 3\n0 0 0.5 1 3\n', text: 'start\n1 0 0.5 1 3\n0 0 0.5 1 3\n' },
    { name: 'an empty history', history: '', text: '' },
  ];
  let before = r.text();
  for (const c of cases) {
    r.restart(c.history);
    assert.equal(r.text(), c.text, c.name);
    assert.equal(r.text(r.earlier), before, c.name);
    before = r.text();
  }
}

// the lists' handover: a list comes from its worker and is drawn at the
// first frame after, the view asking for that frame when given the list, as
// view.js does; the worker is told only once it is drawn, so it holds any
// newer list until then (one list a frame)
{
  const frames = [];
  const workers = [];
  globalThis.requestAnimationFrame = (callback) => frames.push(callback);
  globalThis.Worker = class {
    constructor(url) {
      this.url = String(url);
      this.listeners = [];
      this.posted = [];
      workers.push(this);
    }
    addEventListener(type, listener) {
      if (type === 'message') this.listeners.push(listener);
    }
    postMessage(data) {
      this.posted.push(data);
    }
  };
  const frame = () => frames.splice(0).forEach((callback) => callback());
  const drawn = [];
  const handlers = { list: (list) => requestAnimationFrame(() => drawn.push(list.execution)) };
  connect(handlers);
  const lists = workers.find((w) => w.url.endsWith('/decoder.js'));
  const post = (data) => lists.listeners.forEach((listener) => listener({ data }));
  for (const execution of [4, 5]) {
    post({ list: { execution } });
    assert.deepEqual(lists.posted, [], `list ${execution}: the worker told before it is drawn`);
    frame();
    assert.equal(drawn.at(-1), execution, `list ${execution} not drawn at the first frame after it came`);
    assert.deepEqual(lists.posted, [{ drawn: true }], `list ${execution}: the worker not told once it is drawn`);
    lists.posted.length = 0;
  }
  delete globalThis.Worker;
  delete globalThis.requestAnimationFrame;
}

console.log('live page modules: ok');
