// The node run in the page: the WebAssembly module (site/PageHost.h) in this
// worker, driven as `tarvelin live` drives its node, answering the page's
// requests with the messages the server sends (program/live/Protocol.h), so
// the page cannot tell it from a server but by the transport.
//
// To the page, as socket.js and decoder.js post them: {status: TEXT},
// {message: OBJECT}, {list: {...}} (one at a time: handover.js),
// {error: TEXT}; and {reply: ID, text?, error?} for a call.
// From the page: {send: TEXT} a request; {drawn: true} the last list taken;
// {call: ID, play: TEXT, steps?: K} a timeline (its first K steps) replayed
// as a new session, answered with its number of steps;
// {call: ID, text: 'trace'|'csv'|'obj'} the session's trace or the list;
// {call: ID, mesh: 'lines'|'tubes'} the list's finite segments (lines:
// Float32Array of x, y, z), with 'tubes' their tube mesh too (tubes:
// {positions, normals: Float32Array, indices: Uint32Array}), for a GLB.
import loadNode from './tarvelin-node.js';
import { ListHandover } from './handover.js';

// the tree a page opens on: 59,046 entries, drawn smoothly by any browser
const OPENING_LEVELS = 10;
const encoder = new TextEncoder();
const decoder = new TextDecoder();
let node = null;
let scratch = 0; // a size_t and an int the module writes into
let timer = 0;
const lists = new ListHandover();
const early = []; // what the page sent before the module was ready

function withText(text, call) {
  const bytes = encoder.encode(text);
  const at = node._malloc(bytes.length + 1);
  node.HEAPU8.set(bytes, at);
  node.HEAPU8[at + bytes.length] = 0;
  try {
    return call(at, bytes.length);
  } finally {
    node._free(at);
  }
}

function textAt(at) {
  const length = node.HEAPU32[scratch >> 2];
  return decoder.decode(node.HEAPU8.subarray(at, at + length));
}

// the current list's segments, and its tubes, copied out of the module
function meshes(withTubes) {
  const at = node._site_lines(scratch);
  const lines = node.HEAPF32.slice(at >> 2, (at >> 2) + node.HEAPU32[scratch >> 2]);
  if (!withTubes) return { lines };
  const vertices = node._site_tubes(scratch, scratch + 4) >> 2;
  const count = node.HEAPU32[scratch >> 2];
  const indexCount = node.HEAPU32[(scratch + 4) >> 2];
  const positions = new Float32Array(count * 3);
  const normals = new Float32Array(count * 3);
  // each vertex its position then its normal (TubeVertex)
  for (let v = 0; v < count; ++v) {
    positions.set(node.HEAPF32.subarray(vertices + v * 6, vertices + v * 6 + 3), v * 3);
    normals.set(node.HEAPF32.subarray(vertices + v * 6 + 3, vertices + v * 6 + 6), v * 3);
  }
  const from = node._site_tube_indices() >> 2;
  const indices = node.HEAPU32.slice(from, from + indexCount);
  return { lines, tubes: { positions, normals, indices } };
}

// every message the node made to the page: the texts in order, then the
// newest list, decoded and measured once they are on their way (as the
// server's two sockets have it: a text never waits for a list's decoding,
// some 20 ms at 13 levels, and an execution's message comes before its list)
function drain() {
  let list = null;
  for (;;) {
    const at = node._site_message(scratch, scratch + 4);
    if (!at) break;
    const length = node.HEAPU32[scratch >> 2];
    if (node.HEAP32[(scratch + 4) >> 2]) list = node.HEAPU8.slice(at, at + length).buffer;
    else self.postMessage({ message: JSON.parse(textAt(at)) });
  }
  if (list) lists.received(list);
}

// The node's beat: tick when it asks, and at once after a request; an
// execution's messages posted, then its trace line made. The wake is kept
// from before those, which would make the next execution that much late,
// and rounded up: a timer takes whole milliseconds, the fraction cut off,
// and woken early the worker would tick again at once, until the browser
// held a timer set from a timer five deep back 4 ms.
function beat() {
  clearTimeout(timer);
  const wake = performance.now() + node._site_tick();
  drain();
  node._site_settle();
  timer = setTimeout(beat, Math.max(0, Math.ceil(wake - performance.now())));
}

function handle(data) {
  if (typeof data.send === 'string') {
    withText(data.send, (at, length) => node._site_request(at, length));
    drain();
    beat();
  } else if (data.drawn) {
    lists.drawn();
  } else if (typeof data.play === 'string') {
    // a step's place in a timeline is its replay from the start to there
    const steps = Number.isInteger(data.steps) && data.steps >= 0 ? data.steps : -1;
    const ok = withText(data.play, (at, length) => node._site_play(at, length, steps, scratch));
    if (!ok) {
      self.postMessage({ reply: data.call, error: textAt(node._site_result(scratch)) });
      return;
    }
    const all = node.HEAPU32[scratch >> 2];
    // the new session's state, history and list before the answer
    lists.drop();
    drain();
    beat();
    self.postMessage({ reply: data.call, text: String(all) });
  } else if (data.mesh === 'lines' || data.mesh === 'tubes') {
    const mesh = meshes(data.mesh === 'tubes');
    const transfer = [mesh.lines.buffer];
    if (mesh.tubes) transfer.push(mesh.tubes.positions.buffer, mesh.tubes.normals.buffer, mesh.tubes.indices.buffer);
    self.postMessage({ reply: data.call, mesh }, transfer);
  } else if (typeof data.text === 'string') {
    const at = withText(data.text, (what) => node._site_text(what, scratch));
    if (at) self.postMessage({ reply: data.call, text: textAt(at) });
    else self.postMessage({ reply: data.call, error: `no ${data.text} to give` });
  }
}

self.addEventListener('message', ({ data }) => {
  if (node) handle(data);
  else early.push(data);
});

self.postMessage({ status: 'connecting' });
loadNode().then(
  (module) => {
    node = module;
    scratch = node._malloc(8);
    node._site_open(OPENING_LEVELS);
    self.postMessage({ status: 'connected' });
    drain();
    for (const data of early.splice(0)) handle(data);
    beat();
  },
  (e) => self.postMessage({ error: `the node did not load: ${e.message ?? e}` }),
);
