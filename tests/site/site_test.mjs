// The site end to end in a real browser: build-wasm/site/ served as static
// files from a sub-path by a plain server on loopback (no headers of its
// own: no cross-origin isolation), Chromium headless on it, the node run in
// the page as WebAssembly. Every timeline given is replayed through
// window.tarvelin and its trace, CSV and OBJ are those `tarvelin play`
// writes; a text that is no timeline is refused with play's reason. Then a
// session played by hand through the page's controls (a hold by the mouse,
// typed values, hooks, pause, step, regrow, the rate) is downloaded as a
// timeline, and `tarvelin play` of it writes the page's trace; running, the
// page hears of each execution before it is given its list. The page opens
// on a tree; its trace downloads, and its GLB (lines, tubes) holds the
// geometry of the program's GLB and is valid glTF; a timeline file opened (and stepped through
// back and forth), or one shared by
// ?timeline=, replays as play does, and one of another origin is refused
// unfetched. No request
// leaves the page's origin, none fails, no page error, and the picture shows
// the tree.
//
// node site_test.mjs --site DIR --tarvelin BIN --modules NODE_MODULES
//   [--screenshot FILE] TIMELINE...
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { readPng } from '../live/png.mjs';
import { fail, field, launchBrowser, serveStatic, sleep, stop, typeInto, until, within } from '../support/browser.mjs';

const args = { timelines: [] };
for (let i = 2; i < process.argv.length; ++i) {
  const a = process.argv[i];
  if (a.startsWith('--')) args[a.slice(2)] = process.argv[++i];
  else args.timelines.push(a);
}
if (!args.site || !args.tarvelin || !args.modules || args.timelines.length === 0) {
  console.error('usage: site_test.mjs --site DIR --tarvelin BIN --modules NODE_MODULES [--screenshot FILE] TIMELINE...');
  process.exit(2);
}

const BACKGROUND = [0xf9, 0xf7, 0xf1];
const VIEWPORT = { width: 960, height: 640 };
const CLIP = { x: 260, y: 0, width: VIEWPORT.width - 520, height: VIEWPORT.height };
const SUBPATH = '/some/path/';

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvelin-site-'));
const downloads = path.join(tmp, 'downloads');
fs.mkdirSync(downloads);
const problems = [];
let browser = null;
let server = null;

// the site's files under SUBPATH, as any static host serves them; nothing else
async function serveSite() {
  const root = path.resolve(args.site);
  let url;
  ({ server, url } = await serveStatic((pathname) => {
    if (!pathname.startsWith(SUBPATH)) return null;
    const name = pathname.slice(SUBPATH.length) || 'index.html';
    // a timeline shared on the site, beside the page
    const shared = name.startsWith('shared/') && args.timelines.find((t) => path.basename(t) === name.slice(7));
    return shared || within(root, name);
  }));
  return `${url}${SUBPATH.slice(1)}`;
}

// `tarvelin play` of a timeline: its trace, CSV and OBJ, or its refusal
function play(file) {
  const out = (ext) => path.join(tmp, `${path.basename(file)}.${ext}`);
  const run = spawnSync(args.tarvelin, ['play', file, '--trace', out('trace'), '--csv', out('csv'), '--obj', out('obj')], { encoding: 'utf8' });
  if (run.status !== 0) return { error: run.stderr.trim() };
  return Object.fromEntries(['trace', 'csv', 'obj'].map((ext) => [ext, fs.readFileSync(out(ext), 'utf8')]));
}

async function download(page, id, extension, encoding = 'utf8') {
  const before = new Set(fs.readdirSync(downloads));
  await page.click(`[data-control="${id}"] button`);
  const name = await until(`the downloaded ${extension}`, () =>
    fs.readdirSync(downloads).find((f) => f.endsWith(extension) && !before.has(f)));
  return fs.readFileSync(path.join(downloads, name), encoding);
}

const executions = async (page) => Number(await field(page, 'readout-executions'));

function treePixels(png) {
  let n = 0;
  for (let p = 0; p < png.pixels.length; p += png.channels) {
    const d = Math.max(...BACKGROUND.map((b, k) => Math.abs(png.pixels[p + k] - b)));
    if (d > 40) ++n;
  }
  return n;
}

// the readouts once play has resolved: the new session's last execution
// (N ENTRIES of its trace's last line), dashes for a session with none
async function readoutsOf(page, what, trace) {
  const last = trace.trim().split('\n').filter(Boolean).pop()?.split(' ');
  const want = { executions: last?.[0] ?? '0', entries: last?.[1] ?? '—', regenerated: last ? undefined : '—' };
  for (const [id, value] of Object.entries(want)) {
    const got = await field(page, `readout-${id}`);
    if (value !== undefined && got !== value) fail(`${what}: the ${id} readout says "${got}" once played, not "${value}"`);
  }
}

// every timeline replayed in the page as a new session: the same trace and
// the same exports as play's, or the same refusal
async function replays(page) {
  const refused = await page.evaluate((t) => window.tarvelin.play(t).then(() => null, (e) => e.message), '1 0 x 1 3\n');
  const bad = path.join(tmp, 'bad.tl');
  fs.writeFileSync(bad, '1 0 x 1 3\n');
  const expected = play(bad).error.replace(`${bad}:`, '').replace(/^tarvelin: /, '');
  if (refused !== expected) fail(`a bad timeline refused as "${refused}", not as play says "${expected}"`);

  for (const file of args.timelines) {
    const want = play(file);
    if (want.error) fail(`tarvelin play ${file}: ${want.error}`);
    await page.evaluate((t) => window.tarvelin.play(t), fs.readFileSync(file, 'utf8'));
    const trace = await page.evaluate(() => window.tarvelin.trace());
    if (trace !== want.trace) fail(`${file}: the page's trace differs from play's:\n${trace.slice(0, 400)}\nagainst\n${want.trace.slice(0, 400)}`);
    await readoutsOf(page, file, want.trace);
    for (const ext of ['csv', 'obj']) {
      const got = await download(page, ext, `.${ext}`);
      if (got !== want[ext]) {
        const [a, b] = [got.split('\n'), want[ext].split('\n')];
        const line = a.findIndex((l, i) => l !== b[i]);
        fail(`${file}: the page's ${ext.toUpperCase()} differs from play's at line ${line + 1}: "${a[line]}" against "${b[line]}"`);
      }
    }
    console.log(`${path.basename(file)}: ${trace.split('\n').length - 1} executions alike`);
  }
  // a session with no execution yet keeps none of the last one's readouts
  for (const text of ['', 'start\n']) {
    await page.evaluate((t) => window.tarvelin.play(t), text);
    await readoutsOf(page, `a timeline "${text.trim()}"`, '');
  }
}

// A GLB's JSON and binary chunk, or why it is none.
function readGlb(bytes) {
  const u32 = (at) => bytes.readUInt32LE(at);
  if (bytes.length < 20 || bytes.toString('latin1', 0, 4) !== 'glTF' || u32(4) !== 2 || u32(8) !== bytes.length)
    fail(`a GLB of ${bytes.length} bytes without its glTF 2 header`);
  const jsonLength = u32(12);
  if (u32(16) !== 0x4e4f534a) fail('a GLB whose first chunk is not JSON');
  const json = JSON.parse(bytes.toString('utf8', 20, 20 + jsonLength));
  const at = 20 + jsonLength;
  const bin = at < bytes.length && u32(at + 4) === 0x004e4942 ? bytes.subarray(at + 8, at + 8 + u32(at)) : Buffer.alloc(0);
  return { json, bin };
}

// an accessor's numbers as a typed array (tightly packed or strided)
function accessorOf({ json, bin }, index) {
  const a = json.accessors[index];
  const view = json.bufferViews[a.bufferView];
  const width = { SCALAR: 1, VEC3: 3 }[a.type];
  const Type = { 5126: Float32Array, 5125: Uint32Array, 5123: Uint16Array, 5121: Uint8Array }[a.componentType];
  const stride = (view.byteStride ?? width * Type.BYTES_PER_ELEMENT) / Type.BYTES_PER_ELEMENT;
  const all = new Type(bin.buffer.slice(bin.byteOffset + (view.byteOffset ?? 0) + (a.byteOffset ?? 0), bin.byteOffset + (view.byteOffset ?? 0) + view.byteLength));
  const out = new Type(a.count * width);
  for (let k = 0; k < a.count; ++k) for (let c = 0; c < width; ++c) out[k * width + c] = all[k * stride + c];
  return out;
}

// the one primitive of the mesh of that name (or of the node of that name), or null
function primitiveOf(glb, name) {
  const node = (glb.json.nodes ?? []).find((n) => n.name === name);
  const mesh = (glb.json.meshes ?? []).find((m) => m.name === name) ?? glb.json.meshes?.[node?.mesh];
  return mesh ? mesh.primitives[0] : null;
}

// the segments of a LINES primitive as text, each its two ends' bits, in order
function segmentsOf(glb, primitive) {
  const p = accessorOf(glb, primitive.attributes.POSITION);
  const order = primitive.indices === undefined ? [...Array(p.length / 3).keys()] : [...accessorOf(glb, primitive.indices)];
  const bits = new Uint32Array(p.buffer, p.byteOffset, p.length);
  const out = [];
  for (let k = 0; k + 1 < order.length; k += 2)
    out.push([order[k], order[k + 1]].map((v) => `${bits[3 * v]},${bits[3 * v + 1]},${bits[3 * v + 2]}`).join(' '));
  return out;
}

// the distinct vertices of a primitive (position and normal bits), sorted
function verticesOf(glb, primitive) {
  const p = new Uint32Array(accessorOf(glb, primitive.attributes.POSITION).buffer);
  const n = new Uint32Array(accessorOf(glb, primitive.attributes.NORMAL).buffer);
  const out = [];
  for (let v = 0; v < p.length / 3; ++v) out.push(`${p[3 * v]},${p[3 * v + 1]},${p[3 * v + 2]};${n[3 * v]},${n[3 * v + 1]},${n[3 * v + 2]}`);
  return out.sort();
}

async function validated(bytes, what) {
  const validator = createRequire(path.join(path.resolve(args.modules), 'x.js'))('gltf-validator');
  const report = await validator.validateBytes(new Uint8Array(bytes), { uri: what, maxIssues: 0 });
  const errors = report.issues.messages.filter((m) => m.severity === 0);
  if (errors.length > 0) fail(`${what} fails the glTF validator: ${errors.map((m) => `${m.code} at ${m.pointer}: ${m.message}`).join('; ')}`);
  return report.info;
}

// The tree downloaded as GLB, lines and tubes: the segments of the list
// in list order, and the library's tube mesh, the geometry of the program's
// own GLB of the same timeline (which orders the tubes for a GPU and shares
// the lines' branch points) written by another writer, and valid glTF.
async function glbs(page) {
  const file = args.timelines[0];
  const programs = path.join(tmp, 'program.glb');
  const run = spawnSync(args.tarvelin, ['play', file, '--glb', programs, '--tubes'], { encoding: 'utf8' });
  if (run.status !== 0) fail(`tarvelin play --glb: ${run.stderr}`);
  const program = readGlb(fs.readFileSync(programs));
  console.log(`the program's GLB of ${path.basename(file)} with tubes: ${fs.statSync(programs).size} bytes`);
  await page.evaluate((t) => window.tarvelin.play(t), fs.readFileSync(file, 'utf8'));
  const entries = Number(play(file).trace.trim().split('\n').pop().split(' ')[1]);
  const wantSegments = segmentsOf(program, primitiveOf(program, 'tree lines'));
  const wantTubes = primitiveOf(program, 'tree tubes');
  for (const kind of ['lines', 'tubes']) {
    const bytes = await download(page, `glb-${kind}`, `-${kind}.glb`, null);
    const what = `the page's GLB (${kind})`;
    const glb = readGlb(bytes);
    const lines = primitiveOf(glb, 'tree lines');
    if (!lines || lines.mode !== 1) fail(`${what} has no LINES primitive "tree lines"`);
    const count = glb.json.accessors[lines.attributes.POSITION].count;
    if (count !== entries) fail(`${what}: its lines have ${count} vertices, the list ${entries} entries`);
    const segments = segmentsOf(glb, lines);
    if (segments.join('\n') !== wantSegments.join('\n')) fail(`${what}: its segments are not those of the program's GLB`);
    const tubes = primitiveOf(glb, 'tree tubes');
    if (kind === 'lines' && tubes) fail(`${what} has tubes`);
    if (kind === 'tubes') {
      if (!tubes || (tubes.mode ?? 4) !== 4 || tubes.attributes.NORMAL === undefined) fail(`${what} has no triangles with normals "tree tubes"`);
      for (const [name, get] of [['vertices', (g, p) => g.json.accessors[p.attributes.POSITION].count], ['indices', (g, p) => g.json.accessors[p.indices].count]])
        if (get(glb, tubes) !== get(program, wantTubes)) fail(`${what}: ${get(glb, tubes)} tube ${name}, the program's ${get(program, wantTubes)}`);
      if (verticesOf(glb, tubes).join('\n') !== verticesOf(program, wantTubes).join('\n')) fail(`${what}: its tube vertices are not the program's`);
    }
    const info = await validated(bytes, what);
    console.log(`${what}: valid, ${segments.length} segments, ${info.totalTriangleCount ?? 0} triangles, ${bytes.length} bytes`);
  }
}

// Running, the page hears of each execution before it is given the
// execution's list: no text waits in the node's worker behind a list being
// decoded. At 20 a second the page has taken the list before when the next
// comes, so each list is handed on as soon as it is made.
async function executionsBeforeTheirLists(page) {
  await page.evaluate(() => window.tarvelin.play(`${'1 0 0.5 3 3\n'.repeat(6)}0 0 0.5 3 3\n`));
  await typeInto(page, 'rate', '20');
  await until('rate 20', async () => (await field(page, 'rate')) === '20');
  await page.evaluate(() => {
    const live = window.tarvelinLive;
    const order = (window.heard = []);
    const { append } = live.recorder;
    const { setList } = live.view;
    let last = live.executed?.n;
    live.recorder.append = function (line) {
      append.call(this, line);
      if (live.executed?.n !== last) order.push(['executed', (last = live.executed.n)]);
    };
    live.view.setList = function (list) {
      order.push(['list', list.execution]);
      setList.call(this, list);
    };
  });
  await page.click('[data-control="running"] input');
  await until('15 executions', async () => (await executions(page)) >= 7 + 15);
  await page.click('[data-control="running"] input');
  await until('paused', async () => !(await field(page, 'running')));
  await sleep(100);
  const order = await page.evaluate(() => {
    delete window.tarvelinLive.recorder.append;
    delete window.tarvelinLive.view.setList;
    return window.heard;
  });
  const heard = new Set();
  const early = [];
  for (const [kind, n] of order) {
    if (kind === 'executed') heard.add(n);
    else if (!heard.has(n)) early.push(n);
  }
  const lists = order.filter(([kind]) => kind === 'list').length;
  if (lists < 10 || early.length > 0)
    fail(`running, ${lists} lists given, ${early.length} of them before their execution's message: ${early.join(' ')}`);
  console.log(`running: each of ${lists} lists given after its execution's message`);
}

// a session by hand: every kind of request the page makes, then its
// timeline downloaded and replayed by play
async function byHand(page) {
  await page.evaluate(() => window.tarvelin.play(''));
  if (await field(page, 'running')) await page.click('[data-control="running"] input');
  await until('paused', async () => !(await field(page, 'running')));
  const step = async () => {
    const before = await executions(page);
    const button = await page.$('[data-control="step"] button');
    await button.focus();
    await page.keyboard.press('Enter');
    await until(`execution ${before + 1}`, async () => (await executions(page)) === before + 1);
  };
  // a hold by the mouse for four steps
  const hold = await page.$('[data-control="hold-addLevel"] button');
  await hold.evaluate((e) => e.scrollIntoView({ block: 'center' }));
  const box = await hold.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await until('addLevel held', () => field(page, 'addLevel'));
  for (let i = 0; i < 4; ++i) await step();
  await page.mouse.up();
  await until('addLevel released', async () => !(await field(page, 'addLevel')));
  // typed values no slider gives, then hooks and steps
  await typeInto(page, 'aperture-text', '0.3');
  await until('aperture 0.3', async () => (await field(page, 'aperture-text')) === '0.3');
  await typeInto(page, 'growDelay-text', '2.5');
  await until('growDelay 2.5', async () => (await field(page, 'growDelay-text')) === '2.5');
  await step();
  await page.click('[data-control="hook-disable"] button');
  await step();
  await page.click('[data-control="hook-enable"] button');
  await step();
  // regrow, running at a rate, then paused again
  await page.click('[data-control="regrow"] button');
  await typeInto(page, 'rate', '60');
  await until('rate 60', async () => (await field(page, 'rate')) === '60');
  await page.click('[data-control="running"] input');
  const at = await executions(page);
  await until('running on', async () => (await executions(page)) >= at + 20);
  await page.click('[data-control="running"] input');
  await until('paused', async () => !(await field(page, 'running')));
  await sleep(200);
  const recorded = await until('the session recorded', async () => {
    const n = await executions(page);
    const lines = Number(await field(page, 'readout-recorded'));
    return lines > n ? n : 0;
  });
  const timeline = await download(page, 'timeline', '.tl');
  const file = path.join(tmp, 'by-hand.tl');
  fs.writeFileSync(file, timeline);
  const want = play(file);
  if (want.error) fail(`tarvelin play of the downloaded session: ${want.error}`);
  const trace = await page.evaluate(() => window.tarvelin.trace());
  if (trace !== want.trace) fail(`the session's trace differs from play's of its timeline:\n${trace}\nagainst\n${want.trace}`);
  if (!/^0 0 0\.3 2\.5 3$/m.test(timeline) || !/^disable$/m.test(timeline)) fail(`the typed values or the hooks are not in the session:\n${timeline}`);
  console.log(`by hand: ${recorded} executions, play of the downloaded session alike`);
}

// every page error, failed request and request off the site's origin
function watch(page, origin) {
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('console', (m) => m.type() === 'error' && problems.push(`console: ${m.text()}`));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
  page.on('response', (r) => r.status() >= 400 && problems.push(`${r.status()} for ${r.url()}`));
  page.on('request', (r) => {
    const u = r.url();
    if (!u.startsWith('data:') && !u.startsWith('blob:') && new URL(u).origin !== origin) problems.push(`a request off the origin: ${u}`);
  });
}

// the tree a page opens on, the trace downloaded, a timeline file opened
// and one shared by a link (of this site; one of another origin is refused)
async function beyondTheLivePage(page, url, openedAt) {
  const opening = Number(await field(page, 'readout-entries'));
  if ((await field(page, 'readout-levels')) !== '10' || opening !== 59046)
    fail(`the page opened on ${opening} entries, not on a tree of 10 levels`);
  console.log(`ready with its tree ${openedAt} ms after the page was asked for`);

  const [first, second] = args.timelines;
  await page.click('[data-control="running"] input');
  await until('paused', async () => !(await field(page, 'running')));
  await sleep(100);
  const trace = await page.evaluate(() => window.tarvelin.trace());
  if ((await download(page, 'trace', '.trace')) !== trace) fail('the downloaded trace is not the session\'s');
  // the session so far, its opening included, replays to that trace
  const file = path.join(tmp, 'opening.tl');
  fs.writeFileSync(file, await download(page, 'timeline', '.tl'));
  if (play(file).trace !== trace) fail('play of the session the page opened on differs from its trace');

  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('[data-control="open"] button')]);
  await chooser.accept([path.resolve(second)]);
  await until(`${second} opened`, async () => (await page.evaluate(() => window.tarvelin.trace())) === play(second).trace);
  // through it a step at a time: two back, one forward is its steps but the last
  const steps = fs.readFileSync(second, 'utf8').split('\n').filter((l) => l.trim() && !l.trim().startsWith('#'));
  for (const by of ['back', 'back', 'forward']) {
    const before = await page.evaluate(() => window.tarvelin.trace());
    await page.click(`[data-control="timeline-${by}"] button`);
    await until(`a step ${by}`, async () => (await page.evaluate(() => window.tarvelin.trace())) !== before);
  }
  const prefix = path.join(tmp, 'prefix.tl');
  fs.writeFileSync(prefix, `${steps.slice(0, -1).join('\n')}\n`);
  if ((await page.evaluate(() => window.tarvelin.trace())) !== play(prefix).trace)
    fail(`two steps back and one forward through ${second} is not play of its steps but the last`);
  const label = await page.$eval('[data-control="timeline-back"] button', (e) => e.textContent);
  if (label !== `timeline: step back (${steps.length - 1} of ${steps.length})`) fail(`the step back button says "${label}" after stepping`);

  const shared = await browser.newPage();
  watch(shared, new URL(url).origin);
  await shared.goto(`${url}?timeline=shared/${path.basename(first)}`, { waitUntil: 'load' });
  await until(`${first} shared by a link`, async () => (await shared.evaluate(() => window.tarvelin?.trace())) === play(first).trace);
  await shared.goto(`${url}?timeline=${encodeURIComponent('http://localhost:9/x.tl')}`, { waitUntil: 'load' });
  await until('a timeline of another origin refused', () =>
    shared.$eval('#notice', (e) => /not of this site/.test(e.textContent)));
  await shared.close();
}

async function main() {
  const url = await serveSite();
  const origin = new URL(url).origin;
  browser = await launchBrowser(args.modules, path.join(tmp, 'profile'), { protocolTimeout: 60000 });
  const page = await browser.newPage();
  watch(page, origin);
  await page.setViewport(VIEWPORT);
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  const asked = Date.now();
  await page.goto(url, { waitUntil: 'load', timeout: 20000 });
  await until('the node in the page', async () => (await field(page, 'readout-connection')) === 'connected' &&
    page.evaluate(() => typeof window.tarvelin?.play === 'function' && window.tarvelinLive.view.count > 0), 15000);
  const openedAt = Date.now() - asked;
  if (await page.evaluate(() => self.crossOriginIsolated)) fail('the page is cross-origin isolated: the test server sets no header for it');
  if ((await field(page, 'readout-engine')) !== 'core') fail('the page says its engine is not the core');

  await beyondTheLivePage(page, url, openedAt);
  await replays(page);
  await glbs(page);
  await byHand(page);
  await executionsBeforeTheirLists(page);

  // the picture: the last timeline's tree drawn
  await page.evaluate((t) => window.tarvelin.play(t), fs.readFileSync(args.timelines[0], 'utf8'));
  await until('a list drawn', () => page.evaluate(() => window.tarvelinLive.view.count > 0));
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const shot = Buffer.from(await page.screenshot({ clip: CLIP }));
  if (args.screenshot) fs.writeFileSync(args.screenshot, shot);
  const pixels = treePixels(readPng(shot));
  if (pixels < 2000) fail(`the picture shows ${pixels} tree pixels`);
  if (problems.length > 0) fail(`the page had problems:\n${problems.join('\n')}`);
  console.log(`site: ${args.timelines.length} timelines, ${pixels} tree pixels, no request off ${origin}`);
}

const watchdog = setTimeout(() => {
  console.error('site test: no end within 150 s');
  process.exit(1);
}, 150000);
let status = 0;
try {
  await main();
} catch (e) {
  console.error(`site test: ${e.message}`);
  status = 1;
} finally {
  await browser?.close().catch(() => {});
  stop(server);
  clearTimeout(watchdog);
  fs.rmSync(tmp, { recursive: true, force: true });
}
process.exit(status);
