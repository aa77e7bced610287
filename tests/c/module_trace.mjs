// Plays a timeline through libtarvelin's WebAssembly module, in Node, and
// writes one line per execution, "N ENTRIES DIGEST", as `tarvelin play
// --trace -` and `tarvelin-c-test trace` do; a timeline that is wrong gives
// "tarvelin: MESSAGE" and exit status 2. The module reads no file: the text
// is read here and parsed by the library. The module's .wasm is given as its
// bytes: the module's own loader fetches it, which Node 20's fetch refuses
// for a file ("Failed to parse URL").
//   node module_trace.mjs MODULE.js TIMELINE
import { readFileSync, writeSync } from 'node:fs';
import { createRequire } from 'node:module';

const [modulePath, timelinePath] = process.argv.slice(2);
const wasmBinary = readFileSync(modulePath.replace(/\.js$/, '.wasm'));
const lib = await createRequire(import.meta.url)(modulePath)({ wasmBinary });

const OK = 0;
const DONE = 1;
const view = () => new DataView(lib.HEAPU8.buffer);
const fail = (status, prefix = '') => {
  process.stderr.write(`tarvelin: ${prefix}${lib.UTF8ToString(lib._tarvelin_last_error())}\n`);
  process.exit(status);
};

const text = readFileSync(timelinePath);
const textAt = lib._malloc(text.length + 1);
lib.HEAPU8.set(text, textAt);
const out = lib._malloc(16); // a pointer, a size_t or a uint64_t: at most 8 bytes, twice
if (lib._tarvelin_timeline_parse(textAt, text.length, out) !== OK) fail(2, `${timelinePath}:`);
const timeline = view().getUint32(out, true);
if (lib._tarvelin_node_make(out) !== OK) fail(1);
const node = view().getUint32(out, true);

const executions = () => {
  lib._tarvelin_node_executions(node, out);
  return view().getBigUint64(out, true);
};
const lines = [];
let status;
let n = 0;
let before = executions();
while ((status = lib._tarvelin_node_play(node, timeline, 0)) === OK) {
  const after = executions();
  if (after === before) continue; // a hook, not an execution
  before = after;
  if (lib._tarvelin_node_list(node, out, out + 4) !== OK) fail(1);
  const entries = view().getUint32(out, true);
  const count = view().getUint32(out + 4, true);
  if (lib._tarvelin_digest(entries, count, out) !== OK) fail(1);
  const digest = view().getBigUint64(out, true).toString(16).padStart(16, '0');
  lines.push(`${++n} ${count} ${digest}\n`);
}
writeSync(1, lines.join(''));
if (status !== DONE) fail(1);
