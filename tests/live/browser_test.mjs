// The live page end to end in a real browser: `tarvelin live` on a loopback
// port, Chromium headless driven through the page's own controls. Types port
// values no JSON number carries and sees them held exactly. Grows a
// tree by holding addLevel while stepping, checks the entry count and that
// the screenshot shows the tree, moves the aperture and grows a level by the
// toggle and checks the picture changed, exports PNG, CSV and OBJ, holds
// removeLevel by the space bar and by the mouse, uses two hooks, downloads the
// recorded timeline and checks `tarvelin play` of it writes the live trace
// exactly. Between: the ports start with grow's shape, typed values come back
// in their shortest form, a box clicked on one page follows a change made on
// another, the exports carry a time stamp, and a server that goes away
// leaves the page plainly disconnected, its recording kept as the earlier
// session when another server answers on the port. Then, on the core engine
// with a 10-level tree played in first: the readouts are filled before any
// execution, the reset view has the shape of `play --png` of the same list
// (not of the view turned the other way), at 800 pixels wide the tree stays
// clear of the panels, and the latency from a typed value to the picture is
// measured.
//
// node browser_test.mjs --tarvelin BIN --modules NODE_MODULES [--screenshot FILE]
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { readPng } from './png.mjs';
import { fail, field, launchBrowser, sleep, typedValuesToPicture, typeInto, until } from '../support/browser.mjs';

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
if (!args.tarvelin || !args.modules) {
  console.error('usage: browser_test.mjs --tarvelin BIN --modules NODE_MODULES [--screenshot FILE]');
  process.exit(2);
}

const BACKGROUND = [0xf9, 0xf7, 0xf1];
const VIEWPORT = { width: 960, height: 640 };
// the panels: readouts top left, controls at the right; the pixel checks
// look only at the view between them
const CLIP = { x: 260, y: 0, width: VIEWPORT.width - 520, height: VIEWPORT.height };
const LEVELS = 5;  // with three divisions: 3 + 9 + 27 + 81 segments
const entriesOf = (levels) => {
  let segments = 0;
  for (let k = 1, n = 3; k < levels; ++k, n *= 3) segments += n;
  return 2 * segments;
};

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvelin-live-'));
const downloads = path.join(tmp, 'downloads');
fs.mkdirSync(downloads);
const liveTrace = path.join(tmp, 'live.trace');
const playTrace = path.join(tmp, 'play.trace');

const servers = [];  // every one started, killed at the end if still running
let browser = null;

// a timeout for a race: it fails the race, and keeps no finished test waiting
const deadline = (ms, message) =>
  new Promise((_, reject) => setTimeout(() => reject(new Error(message())), ms).unref());

// starts `tarvelin live` with these arguments; gives { url, port, exited, process }
function startServer(extra) {
  const server = spawn(args.tarvelin, ['live', ...extra], { stdio: ['ignore', 'pipe', 'pipe'] });
  servers.push(server);
  let out = '';
  let err = '';
  server.stderr.on('data', (d) => (err += d));
  const exited = new Promise((resolve) => {
    server.on('exit', (code, signal) => resolve({ code, signal }));
    server.on('error', (e) => resolve({ code: e.message, signal: null }));
  });
  return Promise.race([
    new Promise((resolve) => {
      server.stdout.on('data', (d) => {
        out += d;
        const m = out.match(/tarvelin live: (http:\/\/127\.0\.0\.1:(\d+)\/)/);
        if (m) resolve({ url: m[1], port: m[2], exited, process: server });
      });
    }),
    exited.then(({ code }) => fail(`tarvelin live exited (${code}) before serving: ${err}`)),
    deadline(20000, () => `no URL from tarvelin live: ${out} ${err}`),
  ]);
}

async function stopServer(server) {
  server.process.kill('SIGINT');
  const exit = await Promise.race([server.exited, deadline(15000, () => 'tarvelin live did not stop on SIGINT')]);
  if (exit.code !== 0) fail(`tarvelin live exited with ${exit.code ?? exit.signal} on SIGINT`);
}

// presses "step" once and waits for the execution it asked for
async function step(page) {
  const before = Number(await field(page, 'readout-executions'));
  const button = await page.$('[data-control="step"] button');
  await button.focus();  // by keyboard: the mouse may be holding a button down
  await page.keyboard.press('Enter');
  await until(`execution ${before + 1}`, async () => Number(await field(page, 'readout-executions')) === before + 1);
}

// holds "hold addLevel" (or removeLevel) down with the mouse for `count`
// steps; the step button taking the focus must not let it go
async function holdFor(page, port, count) {
  const hold = await page.$(`[data-control="hold-${port}"] button`);
  const box = await hold.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await until(`${port} held`, () => field(page, port));
  for (let i = 0; i < count; ++i) await step(page);
  await page.mouse.up();
  await until(`${port} released`, async () => !(await field(page, port)));
}

// the port's toggle on for `count` steps, then off
async function toggleFor(page, port, count) {
  await page.click(`[data-control="${port}"] input`);
  await until(`${port} on`, () => field(page, port));
  for (let i = 0; i < count; ++i) await step(page);
  await page.click(`[data-control="${port}"] input`);
  await until(`${port} off`, async () => !(await field(page, port)));
}

async function clickButton(page, id) {
  await page.click(`[data-control="${id}"] button`);
}

// clicks a download button and waits for the whole file, a new one
const downloaded = new Set();
async function download(page, id, extension) {
  await clickButton(page, id);
  const name = await until(`the downloaded ${extension} file`, () =>
    fs.readdirSync(downloads).find((f) => f.endsWith(extension) && !downloaded.has(f)),
  );
  downloaded.add(name);
  // named as the page's own downloads are: tarvelin-2026-12-24T06-41-08-123Z.csv
  if (!/^tarvelin-(earlier-)?\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\./.test(name))
    fail(`a download named ${name}, with no time stamp`);
  return path.join(downloads, name);
}

async function viewShot(page) {
  const png = readPng(Buffer.from(await page.screenshot({ clip: CLIP })));
  return png;
}

function differentPixels(a, b) {
  let n = 0;
  for (let p = 0; p < a.pixels.length; p += a.channels)
    if (a.pixels[p] !== b.pixels[p] || a.pixels[p + 1] !== b.pixels[p + 1] || a.pixels[p + 2] !== b.pixels[p + 2]) ++n;
  return n;
}

function treePixels(png) {
  let n = 0;
  for (let p = 0; p < png.pixels.length; p += png.channels) {
    const d = Math.max(
      Math.abs(png.pixels[p] - BACKGROUND[0]),
      Math.abs(png.pixels[p + 1] - BACKGROUND[1]),
      Math.abs(png.pixels[p + 2] - BACKGROUND[2]),
    );
    if (d > 40) ++n;
  }
  return n;
}

// The view's own pixels (not the panels over it), as a PNG read back.
async function canvasPng(page) {
  const base64 = await page.evaluate(async () => {
    const blob = await window.tarvelinLive.view.toPngBlob();
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  });
  return { png: readPng(Buffer.from(base64, 'base64')), bytes: Buffer.from(base64, 'base64') };
}

const isTree = (png, p) =>
  Math.max(
    Math.abs(png.pixels[p] - BACKGROUND[0]),
    Math.abs(png.pixels[p + 1] - BACKGROUND[1]),
    Math.abs(png.pixels[p + 2] - BACKGROUND[2]),
  ) > 40;

// The tree's pixels as a grid of cells over their own bounding box, each the
// share of its pixels that are the tree's: the shape, whatever the framing.
function shapeGrid(png, cells = 32) {
  let x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
  for (let y = 0; y < png.height; ++y)
    for (let x = 0; x < png.width; ++x)
      if (isTree(png, (y * png.width + x) * png.channels)) {
        x0 = Math.min(x0, x); x1 = Math.max(x1, x);
        y0 = Math.min(y0, y); y1 = Math.max(y1, y);
      }
  if (x1 < 0) fail('no tree to take the shape of');
  const grid = new Float64Array(cells * cells), seen = new Float64Array(cells * cells);
  for (let y = y0; y <= y1; ++y)
    for (let x = x0; x <= x1; ++x) {
      const cx = Math.min(cells - 1, Math.floor(((x - x0) / (x1 - x0 + 1)) * cells));
      const cy = Math.min(cells - 1, Math.floor(((y - y0) / (y1 - y0 + 1)) * cells));
      seen[cy * cells + cx] += 1;
      if (isTree(png, (y * png.width + x) * png.channels)) grid[cy * cells + cx] += 1;
    }
  return { cells, values: grid.map((v, i) => v / seen[i]) };
}

function correlation(a, b) {
  const n = a.values.length;
  const mean = (v) => v.reduce((s, x) => s + x, 0) / n;
  const ma = mean(a.values), mb = mean(b.values);
  let ab = 0, aa = 0, bb = 0;
  for (let i = 0; i < n; ++i) {
    const da = a.values[i] - ma, db = b.values[i] - mb;
    ab += da * db; aa += da * da; bb += db * db;
  }
  return ab / Math.sqrt(aa * bb);
}

// the share of the tree's pixels left of the middle of their bounding box
function leftShare(png) {
  const { cells, values } = shapeGrid(png);
  let left = 0, all = 0;
  values.forEach((v, i) => {
    all += v;
    if (i % cells < cells / 2) left += v;
  });
  return left / all;
}

async function waitForDrawn(page, entries) {
  await until(`${entries} entries`, async () => Number(await field(page, 'readout-entries')) === entries);
  await until(`a list of ${entries} drawn`, () => page.evaluate((e) => window.tarvelinLive.view.count === e, entries));
  // two animation frames: the list is drawn and on screen
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

// takesDownloads: the page's CDP session sets where downloads go (they go
// back to the default when that session ends, so a page closed early leaves
// it alone)
async function openPage(url, takesDownloads = true) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
  page.on('response', (r) => r.status() >= 400 && problems.push(`${r.status()} for ${r.url()}`));
  await page.setViewport(VIEWPORT);
  if (takesDownloads) {
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  }
  await page.goto(url, { waitUntil: 'load', timeout: 20000 });
  await until('the page connected', async () => (await field(page, 'readout-connection')) === 'connected');
  return page;
}

const problems = [];

const isDisabled = (page, selector) => page.$eval(selector, (e) => e.disabled);

async function main() {
  const first = await startServer(['--port', '0', '--trace', liveTrace]);
  browser = await launchBrowser(args.modules, path.join(tmp, 'profile'));
  const page = await openPage(first.url);

  // the ports as grow starts them: holding addLevel grows a tree at once
  await until("the ports at grow's shape", async () =>
    (await field(page, 'aperture-text')) === '0.5' && (await field(page, 'growDelay-text')) === '1' &&
    (await field(page, 'numDiv-text')) === '3');
  if (!(await page.$eval('#help', (e) => e.offsetHeight > 0 && /aperture.*growDelay.*numDiv.*orbit.*zoom/s.test(e.textContent))))
    fail('no help line on aperture, growDelay, numDiv and the camera');

  // a known start: paused. The box keeps the focus after its click, and
  // still follows what another page does to the run
  if (await field(page, 'running')) await page.click('[data-control="running"] input');
  await until('paused', async () => !(await field(page, 'running')));
  if (!(await page.$eval('[data-control="running"] input', (e) => e === document.activeElement)))
    fail('the running box lost the focus after its click');
  const other = await openPage(first.url, false);
  for (const on of [true, false]) {
    await other.click('[data-control="running"] input');
    await until(`the other page's run ${on ? 'resumed' : 'paused'} shown on the first`, async () => (await field(page, 'running')) === on);
  }
  await other.close();

  // values past a double's exact range and outside the sliders' ranges go to
  // the ports as typed, and come back so
  await typeInto(page, 'numDiv-text', '18446744073709551615');
  await typeInto(page, 'aperture-text', '-inf');
  await until('the ports hold the values typed', async () =>
    (await field(page, 'numDiv-text')) === '18446744073709551615' && (await field(page, 'aperture-text')) === '-inf');
  // each level at full length in one step (the node divides by the delay
  // plus 0.1); a value shown in the shortest form that reads back the same
  await typeInto(page, 'numDiv-text', '3');
  await typeInto(page, 'growDelay-text', '0.9');
  await typeInto(page, 'aperture-text', '5e-1');
  await until('the ports as typed, in their shortest form', async () =>
    (await field(page, 'numDiv-text')) === '3' &&
    (await field(page, 'growDelay-text')) === '0.9' &&
    (await field(page, 'aperture-text')) === '0.5');
  // a value the port cannot take: the server's message, and the field shows
  // what the port still holds
  await typeInto(page, 'aperture-text', '0.5.1');
  await until('the refusal', async () => (await field(page, 'readout-message')).includes('0.5.1'));
  await until('the field put back', async () => (await field(page, 'aperture-text')) === '0.5');
  await noticeClearOfTheRest(page);

  await holdFor(page, 'addLevel', LEVELS);
  await waitForDrawn(page, entriesOf(LEVELS));
  const firstShot = await viewShot(page);
  const firstTip = await page.evaluate(() => Array.from(window.tarvelinLive.view.lines.geometry.getAttribute('position').array.slice(0, 3)));
  const pixels = treePixels(firstShot);
  if (pixels < 400) fail(`the view shows no tree: ${pixels} pixels off the background`);
  if (args.screenshot) fs.writeFileSync(args.screenshot, await page.screenshot());

  // the aperture slider, dragged by the mouse, then one more level
  const slider = await page.$('[data-control="aperture"] .lil-slider');
  const sbox = await slider.boundingBox();
  await page.mouse.move(sbox.x + sbox.width * 0.58, sbox.y + sbox.height / 2);
  await page.mouse.down();
  await page.mouse.move(sbox.x + sbox.width * 0.8, sbox.y + sbox.height / 2, { steps: 5 });
  await page.mouse.up();
  const aperture = await until('the new aperture', async () => {
    const a = Number(await field(page, 'aperture-text'));
    return a > 1 ? a : 0;
  });
  await toggleFor(page, 'addLevel', 1);
  await waitForDrawn(page, entriesOf(LEVELS + 1));
  const second = await viewShot(page);
  const secondTip = await page.evaluate(() => Array.from(window.tarvelinLive.view.lines.geometry.getAttribute('position').array.slice(0, 3)));
  // the first branch's tip moves only when the aperture took effect
  if (firstTip.every((v, i) => v === secondTip[i]))
    fail(`the aperture ${aperture} did not move the first branch: ${firstTip}`);
  const changed = differentPixels(firstShot, second);
  if (changed < 400) fail(`the picture hardly changed after the aperture moved: ${changed} pixels`);

  // the exports: the view as PNG (not a blank canvas), the list as CSV
  const picture = readPng(fs.readFileSync(await download(page, 'png', '.png')));
  const picturePixels = treePixels(picture);
  if (picturePixels < 400) fail(`the exported PNG shows no tree: ${picturePixels} pixels off the background`);
  const csv = fs.readFileSync(await download(page, 'csv', '.csv'), 'utf8').split('\n').filter(Boolean);
  if (csv[0] !== 'x,y,z,w' || csv.length !== 1 + entriesOf(LEVELS + 1))
    fail(`the CSV export has ${csv.length} lines, starting ${csv[0]}`);

  const obj = fs.readFileSync(await download(page, 'obj', '.obj'), 'utf8');
  const segments = obj.split('\n').filter((line) => line.startsWith('l ')).length;
  if (segments !== entriesOf(LEVELS + 1) / 2) fail(`the OBJ export has ${segments} segments`);

  // the space bar holds removeLevel while its button has the focus
  const holdRemove = await page.$('[data-control="hold-removeLevel"] button');
  await holdRemove.focus();
  await page.keyboard.down('Space');
  await until('removeLevel held by the space bar', () => field(page, 'removeLevel'));
  await page.keyboard.up('Space');
  await until('removeLevel let go with the space bar', async () => !(await field(page, 'removeLevel')));
  // held by the mouse for two steps, it prunes (a removed level eases out
  // before it is dropped)
  await holdFor(page, 'removeLevel', 2);
  const pruned = Number(await field(page, 'readout-entries'));
  if (!(pruned < entriesOf(LEVELS + 1))) fail(`${pruned} entries after removeLevel was held`);

  // hooks through the page: disable empties the list, enable changes nothing
  await clickButton(page, 'hook-disable');
  await step(page);
  await clickButton(page, 'hook-enable');
  await step(page);
  const after = Number(await field(page, 'readout-entries'));
  if (after !== 0) fail(`${after} entries after disable, not 0`);

  // the recorded timeline, downloaded through the page
  await until('the recorded lines', async () => Number(await field(page, 'readout-recorded')) > LEVELS + 4);
  const timeline = await download(page, 'timeline', '.tl');

  // the server goes away: the page says so and takes no clicks
  await stopServer(first);
  await until('the notice of no connection', () => page.$eval('#offline', (e) => !e.hidden && e.offsetHeight > 0));
  for (const id of ['running', 'addLevel', 'aperture-text'])
    if (!(await isDisabled(page, `[data-control="${id}"] input`))) fail(`${id} still takes clicks without a connection`);
  for (const id of ['step', 'hold-addLevel', 'hook-start', 'regrow', 'csv'])
    if (!(await isDisabled(page, `[data-control="${id}"] button`))) fail(`${id} still takes clicks without a connection`);
  if (await isDisabled(page, '[data-control="timeline"] button')) fail('the recording cannot be downloaded without a connection');
  // another server on the port: a session of its own; the first one stays
  // downloadable, line for line, with the stop the server called as it ended
  const again = await startServer(['--port', first.port]);
  await until('the page connected again', async () => (await field(page, 'readout-connection')) === 'connected' &&
    !(await page.$eval('#offline', (e) => !e.hidden)) && !(await isDisabled(page, '[data-control="running"] input')));
  const earlier = await download(page, 'earlier', '.tl');
  // the earlier session's button makes the controls a row taller: still
  // every row of both panels in the window, none to scroll to
  for (const size of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    await page.setViewport(size);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const out = await page.evaluate(() => [
      ...[...document.querySelectorAll('[data-control]')]
        .filter((e) => e.offsetParent !== null && e.getBoundingClientRect().bottom > innerHeight)
        .map((e) => e.dataset.control),
      ...[...document.querySelectorAll('.lil-gui.lil-root')].filter((e) => e.scrollHeight > e.clientHeight).map(() => 'a panel to scroll'),
    ]);
    if (out.length) fail(`after the reconnect at ${size.width}x${size.height}, out of the window: ${out.join(', ')}`);
  }
  await page.setViewport(VIEWPORT);
  if (fs.readFileSync(earlier, 'utf8') !== `${fs.readFileSync(timeline, 'utf8')}stop\n`)
    fail('the earlier session downloaded after the reconnect is not the one recorded');
  // and the recording now is the new server's (which runs at once)
  const now = await page.evaluate(() => window.tarvelinLive.recorder.text());
  if (!now.startsWith('start\n0 0 0.5 1 3\n')) fail(`the recording after the reconnect begins ${now.slice(0, 40)}`);
  await page.close();
  await stopServer(again);

  const play = spawnSync(args.tarvelin, ['play', earlier, '--trace', playTrace], { encoding: 'utf8', timeout: 60000 });
  if (play.status !== 0) fail(`tarvelin play failed (${play.status}): ${play.stderr}`);
  const live = fs.readFileSync(liveTrace, 'utf8');
  const played = fs.readFileSync(playTrace, 'utf8');
  const lines = live.split('\n').filter(Boolean).length;
  if (lines < LEVELS + 3) fail(`the live trace has only ${lines} lines`);
  if (live !== played)
    fail(`the replayed trace differs from the live one\n--- live\n${live}--- play\n${played}--- timeline\n${fs.readFileSync(earlier, 'utf8')}`);
  console.log(`live page: ${pixels} tree pixels, ${changed} changed by the aperture, ${lines} executions replayed alike`);

  await largeTree();
  await shortPressAtThirteenLevels();
  await fromAnEmptyTree();
  if (problems.length) fail(`the page reported: ${problems.join('; ')}`);
}

// A 10-level tree on the core engine, played in first; growDelay 3 keeps the
// node regenerating, so every execution sends a list.
async function largeTree() {
  const grown = path.join(tmp, 'grow10.tl');
  // (addLevel let go at the end: the ports keep the last line's values)
  fs.writeFileSync(grown, `${'1 0 0.5 3 3\n'.repeat(10)}0 0 0.5 3 3\n`);
  const server = await startServer(['--port', '0', '--node', 'core', '--play', grown]);
  const page = await openPage(server.url);
  const entries = entriesOf(10);

  // the readouts of the last execution, before any new one
  await until('the readouts of the played execution', async () =>
    (await field(page, 'readout-entries')) === String(entries) && (await field(page, 'readout-levels')) === '10' &&
    (await field(page, 'readout-executions')) === '11');
  await waitForDrawn(page, entries);

  // the reset view against `play --png` of the same list at the same size:
  // the shape of the picture's view, not of the view turned the other way
  const { png: view, bytes } = await canvasPng(page);
  fs.writeFileSync(path.join(tmp, 'view10.png'), bytes);
  const pictureOf = (viewArgs, name) => {
    const png = path.join(tmp, name);
    const play = spawnSync(args.tarvelin, ['play', grown, '--node', 'core', '--png', png, '--size', `${view.width}x${view.height}`, ...viewArgs],
      { encoding: 'utf8', timeout: 60000 });
    if (play.status !== 0) fail(`tarvelin play --png failed (${play.status}): ${play.stderr}`);
    return readPng(fs.readFileSync(png));
  };
  const picture = pictureOf([], 'grow10.png'), turned = pictureOf(['--view=-35,20'], 'grow10-turned.png');
  const shown = shapeGrid(view);
  const alike = correlation(shown, shapeGrid(picture)), unlike = correlation(shown, shapeGrid(turned));
  const balance = { page: leftShare(view), png: leftShare(picture), turned: leftShare(turned) };
  const figures = `shape correlation ${alike.toFixed(3)}, with --view=-35,20 ${unlike.toFixed(3)}; ` +
    `left share ${balance.page.toFixed(3)}, the picture's ${balance.png.toFixed(3)}, turned ${balance.turned.toFixed(3)}`;
  if (!(alike > 0.8 && alike > unlike + 0.1)) fail(`the reset view is not the picture's: ${figures}`);
  console.log(`reset view against play --png: ${figures}`);

  // the lower levels drawn wide, as the picture draws them: across the middle
  // of a longest segment the view is several pixels of tree, not one line
  const across = await page.evaluate(async () => {
    const { view: v } = window.tarvelinLive;
    const position = v.lines.geometry.getAttribute('position'), lengths = v.lines.geometry.getAttribute('segLength');
    let longest = 0;
    for (let e = 0; e < v.count; e += 2) if (lengths.getX(e) > lengths.getX(longest)) longest = e;
    const THREE = await import('three');
    const width = v.renderer.domElement.width, height = v.renderer.domElement.height;
    const [a, b] = [longest, longest + 1].map((e) => {
      const p = new THREE.Vector3().fromBufferAttribute(position, e).project(v.camera);
      return [((p.x + 1) / 2) * width, ((1 - p.y) / 2) * height];
    });
    const along = [b[0] - a[0], b[1] - a[1]], n = Math.hypot(...along);
    return { mid: [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2], normal: [-along[1] / n, along[0] / n] };
  });
  let trunkWidth = 0;
  for (let t = -12; t <= 12; t += 0.25) {
    const x = Math.round(across.mid[0] + t * across.normal[0]), y = Math.round(across.mid[1] + t * across.normal[1]);
    if (isTree(view, (y * view.width + x) * view.channels)) trunkWidth += 0.25;
  }
  if (trunkWidth < 4) fail(`a longest segment is ${trunkWidth} pixels across in the view`);
  console.log(`a longest segment: ${trunkWidth} pixels across in the view`);

  // 800 pixels wide: no tree under the panels
  await page.setViewport({ width: 800, height: VIEWPORT.height });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const { png: narrow } = await canvasPng(page);
  const panels = await page.$$eval('.lil-gui.lil-root', (all) => all.map((e) => {
    const r = e.getBoundingClientRect();
    return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
  }));
  if (panels.length !== 2) fail(`${panels.length} panels found, not the controls and the readouts`);
  let under = 0, tree = 0;
  for (let y = 0; y < narrow.height; ++y)
    for (let x = 0; x < narrow.width; ++x) {
      if (!isTree(narrow, (y * narrow.width + x) * narrow.channels)) continue;
      ++tree;
      if (panels.some((r) => x >= r.left && x < r.right && y >= r.top && y < r.bottom)) ++under;
    }
  if (tree < 400 || under > 0) fail(`at 800 pixels wide ${under} of the tree's ${tree} pixels are under the panels`);
  await page.setViewport(VIEWPORT);

  // from a typed value to the picture: Enter in the field to the first frame
  // drawn with the list of the first execution that ran with the value (or a
  // later one), running at 30 executions a second
  await page.click('[data-control="running"] input');
  await until('running', () => field(page, 'running'));
  const latencies = await typedValuesToPicture(page);
  // still the 10-level tree
  if ((await field(page, 'readout-entries')) !== String(entries)) fail(`${await field(page, 'readout-entries')} entries while the latency was measured`);

  // regrow, paused: the start empties the tree, and ten steps with addLevel
  // held grow its ten levels again, after which addLevel is let go
  await page.click('[data-control="running"] input');
  await until('paused', async () => !(await field(page, 'running')));
  await clickButton(page, 'regrow');
  await until('addLevel held by the regrow', () => field(page, 'addLevel'));
  for (let k = 0; k < 10; ++k) await step(page);
  await until('addLevel let go after ten executions', async () => !(await field(page, 'addLevel')));
  await waitForDrawn(page, entries);
  latencies.sort((a, b) => a - b);
  console.log(`typed value to picture at 10 levels, core engine, 30 a second: median ${latencies[latencies.length >> 1].toFixed(1)} ms, ` +
    `max ${latencies[latencies.length - 1].toFixed(1)} ms over ${latencies.length} (${latencies.map((t) => t.toFixed(0)).join(' ')})`);
  await page.close();
  await stopServer(server);
}

// With a refusal in the notice, at three window sizes: the notice, the help
// line and the two panels each in the window, none over another.
async function noticeClearOfTheRest(page) {
  for (const size of [{ width: 1920, height: 1080 }, { width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    await page.setViewport(size);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const boxes = await page.evaluate(() =>
      [...document.querySelectorAll('#notice, #help, .lil-gui.lil-root')].map((e) => {
        const r = e.getBoundingClientRect();
        return { name: e.id || e.querySelector('.lil-title')?.textContent, text: e.textContent, left: r.left, right: r.right, top: r.top, bottom: r.bottom };
      }),
    );
    const at = `at ${size.width}x${size.height}`;
    const notice = boxes.find((b) => b.name === 'notice');
    if (!notice || !notice.text.includes('0.5.1') || notice.bottom - notice.top < 10) fail(`no refusal in the notice ${at}: ${JSON.stringify(notice)}`);
    if (boxes.length !== 4) fail(`${boxes.length} boxes ${at}, not the notice, the help and two panels`);
    for (const b of boxes)
      if (b.left < 0 || b.top < 0 || b.right > size.width || b.bottom > size.height) fail(`${b.name} out of the window ${at}: ${JSON.stringify(b)}`);
    for (const [i, a] of boxes.entries())
      for (const b of boxes.slice(i + 1))
        if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
          fail(`${a.name} and ${b.name} overlap ${at}: ${JSON.stringify([a, b].map(({ text, ...box }) => box))}`);
  }
  await page.setViewport(VIEWPORT);
}

// From an empty tree, paused: the view orbited and zoomed while empty still
// fits the tree grown after, clear of the panels; the first level is said to
// be the root alone; and aperture = nan, which the node takes, is shown on
// the slider as the node has it, with a message on the tree that draws nothing.
async function fromAnEmptyTree() {
  const server = await startServer(['--port', '0']);
  const page = await openPage(server.url, false);
  if (await field(page, 'running')) await page.click('[data-control="running"] input');
  await until('paused', async () => !(await field(page, 'running')));
  await typeInto(page, 'growDelay-text', '0.9');
  await until('growDelay 0.9', async () => (await field(page, 'growDelay-text')) === '0.9');
  const middle = { x: VIEWPORT.width / 2, y: VIEWPORT.height / 2 };
  await page.mouse.move(middle.x, middle.y);
  await page.mouse.down();
  await page.mouse.move(middle.x + 150, middle.y + 60, { steps: 8 });
  await page.mouse.up();
  for (let k = 0; k < 10; ++k) await page.mouse.wheel({ deltaY: -400 });

  await toggleFor(page, 'addLevel', 1);
  const root = await field(page, 'readout-levels');
  if (!/root/.test(root) || Number(await field(page, 'readout-entries')) !== 0) fail(`one level, the root alone, reads "${root}"`);
  await toggleFor(page, 'addLevel', 4);
  await waitForDrawn(page, entriesOf(5));
  const { png } = await canvasPng(page);
  const panels = await page.$$eval('.lil-gui.lil-root', (all) => all.map((e) => e.getBoundingClientRect().toJSON()));
  let under = 0, tree = 0;
  for (let y = 0; y < png.height; ++y)
    for (let x = 0; x < png.width; ++x) {
      if (!isTree(png, (y * png.width + x) * png.channels)) continue;
      ++tree;
      if (panels.some((r) => x >= r.left && x < r.right && y >= r.top && y < r.bottom)) ++under;
    }
  if (tree < 400 || under > 0) fail(`after the empty view was moved, ${under} of the tree's ${tree} pixels are under the panels`);

  await typeInto(page, 'aperture-text', 'nan');
  await until('aperture nan', async () => (await field(page, 'aperture-text')) === 'nan');
  await toggleFor(page, 'addLevel', 1);
  await waitForDrawn(page, entriesOf(6));
  const slider = await field(page, 'aperture');
  const message = await until('the message on a tree of no finite point', async () => {
    const m = await field(page, 'readout-message');
    return /nothing to draw/.test(m) && m;
  });
  if (slider !== 'nan') fail(`the aperture slider shows ${slider} while the port holds nan`);
  console.log(`from an empty tree: one level reads "${root}"; aperture nan reads "${message}"`);
  await page.close();
  await stopServer(server);
}

// At 13 levels, running, a 100 ms press of "hold removeLevel" by the mouse:
// each execution it reaches prunes the tree and sends a new 19 MB list, which
// the page decodes while the press, its renewal and its release go out. The
// server must see the press about as long as it lasted, not its whole lease
// (300 ms, 9 executions at 30 a second), three times over.
async function shortPressAtThirteenLevels() {
  const grown = path.join(tmp, 'grow13.tl');
  fs.writeFileSync(grown, `${'1 0 0.5 0.9 3\n'.repeat(13)}0 0 0.5 0.9 3\n`);
  const server = await startServer(['--port', '0', '--node', 'core', '--play', grown]);
  const page = await openPage(server.url, false);
  await until('the 13-level tree', async () => (await field(page, 'readout-levels')) === '13', 60000);
  await page.click('[data-control="running"] input');
  await until('running', () => field(page, 'running'));
  const hold = await (await page.$('[data-control="hold-removeLevel"] button')).boundingBox();
  const held = [];
  for (let run = 0; run < 3; ++run) {
    if ((await field(page, 'readout-levels')) !== '13') {
      // grown back: addLevel on until 13 levels show
      await page.click('[data-control="addLevel"] input');
      await until('13 levels again', async () => (await field(page, 'readout-levels')) === '13', 30000);
      await page.click('[data-control="addLevel"] input');
      await until('addLevel off', async () => !(await field(page, 'addLevel')));
    }
    // the whole tree drawn: the first execution the press reaches sends the
    // page a list to decode
    await waitForDrawn(page, entriesOf(13));
    const before = await page.evaluate(() => window.tarvelinLive.recorder.count);
    await page.mouse.move(hold.x + hold.width / 2, hold.y + hold.height / 2);
    await page.mouse.down();
    await sleep(100);
    await page.mouse.up();
    await until('removeLevel let go', async () => !(await field(page, 'removeLevel')));
    // the executions after it recorded too
    const released = await page.evaluate(() => window.tarvelinLive.recorder.count);
    await until('executions after the release', () => page.evaluate((n) => window.tarvelinLive.recorder.count > n + 5, released));
    const lines = await page.evaluate((from) => window.tarvelinLive.recorder.lines.slice(from), before);
    held.push(lines.filter((line) => line.split(' ')[1] === '1').length);
  }
  console.log(`a 100 ms press of removeLevel at 13 levels, 30 executions a second: held for ${held.join(', ')} executions`);
  // 30 a second: three or four, and a loaded machine's slack; the lease is 9.
  // A release that waits behind a list's decoding is late at every press; one
  // late press of three is the machine, not the page.
  if (held.some((n) => n < 1) || held.filter((n) => n > 6).length > 1) fail(`a 100 ms press was held for ${held.join(', ')} executions`);
  await page.close();
  await stopServer(server);
}

try {
  await main();
  fs.rmSync(tmp, { recursive: true, force: true });
} catch (e) {
  console.error(`FAIL: ${e.message}`);
  console.error(`(files kept in ${tmp})`);
  process.exitCode = 1;
} finally {
  if (browser) await browser.close().catch(() => {});
  for (const server of servers) if (server.exitCode === null && server.signalCode === null) server.kill('SIGKILL');
}
