// The live page end to end in a real browser: `tarvelin live` on a loopback
// port, Chromium headless driven through the page's own controls. Types port
// values no JSON number carries and sees them held exactly. Grows a
// tree by holding addLevel while stepping, checks the entry count and that
// the screenshot shows the tree, moves the aperture and grows a level by the
// toggle and checks the picture changed, exports PNG, CSV and OBJ, holds
// removeLevel by the space bar and by the mouse, uses two hooks, downloads the
// recorded timeline and checks `tarvelin play` of it writes the live trace
// exactly.
//
// node browser_test.mjs --tarvelin BIN --modules NODE_MODULES [--screenshot FILE]
import { spawn, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { readPng } from './png.mjs';

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
if (!args.tarvelin || !args.modules) {
  console.error('usage: browser_test.mjs --tarvelin BIN --modules NODE_MODULES [--screenshot FILE]');
  process.exit(2);
}
const puppeteer = createRequire(path.join(path.resolve(args.modules), 'x.js'))('puppeteer-core');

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

let server = null;
let browser = null;

function fail(message) {
  throw new Error(message);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// a timeout for a race: it fails the race, and keeps no finished test waiting
const deadline = (ms, message) =>
  new Promise((_, reject) => setTimeout(() => reject(new Error(message())), ms).unref());

// polls until check() gives a truthy value, at most `ms`
async function until(what, check, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) fail(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

function startServer() {
  server = spawn(args.tarvelin, ['live', '--port', '0', '--trace', liveTrace], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  let err = '';
  server.stderr.on('data', (d) => (err += d));
  const exited = new Promise((resolve) => {
    server.on('exit', (code, signal) => resolve({ code, signal }));
    server.on('error', (e) => resolve({ code: e.message, signal: null }));
  });
  server.exited = exited;
  return Promise.race([
    new Promise((resolve) => {
      server.stdout.on('data', (d) => {
        out += d;
        const m = out.match(/tarvelin live: (http:\/\/127\.0\.0\.1:\d+\/)/);
        if (m) resolve(m[1]);
      });
    }),
    exited.then(({ code }) => fail(`tarvelin live exited (${code}) before serving: ${err}`)),
    deadline(20000, () => `no URL from tarvelin live: ${out} ${err}`),
  ]);
}

async function launchBrowser() {
  const chromeArgs = [
    '--headless=new',
    '--use-angle=swiftshader',
    '--enable-unsafe-swiftshader',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
    `--user-data-dir=${path.join(tmp, 'profile')}`,
  ];
  // Chromium's sandbox refuses to run as root
  if (process.getuid?.() === 0) chromeArgs.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: chromeArgs,
    timeout: 30000,
    protocolTimeout: 30000,
  });
}

// what the page shows in a readout or a control's field
const field = (page, id) =>
  page.$eval(`[data-control="${id}"] input`, (input) => (input.type === 'checkbox' ? input.checked : input.value));

async function typeInto(page, id, text) {
  const input = await page.$(`[data-control="${id}"] input`);
  await input.click({ clickCount: 3 });
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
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

// clicks a download button and waits for the whole file
async function download(page, id, extension) {
  await clickButton(page, id);
  return until(`the downloaded ${extension} file`, () => {
    const done = fs.readdirSync(downloads).filter((f) => f.endsWith(extension));
    return done.length ? path.join(downloads, done[0]) : null;
  });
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

async function waitForDrawn(page, entries) {
  await until(`${entries} entries`, async () => Number(await field(page, 'readout-entries')) === entries);
  await until(`a list of ${entries} drawn`, () => page.evaluate((e) => window.tarvelinLive.view.count === e, entries));
  // two animation frames: the list is drawn and on screen
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

async function main() {
  const url = await startServer();
  browser = await launchBrowser();
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
  page.on('response', (r) => r.status() >= 400 && problems.push(`${r.status()} for ${r.url()}`));
  await page.setViewport(VIEWPORT);
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.goto(url, { waitUntil: 'load', timeout: 20000 });
  await until('the page connected', async () => (await field(page, 'readout-connection')) === 'connected');

  // a known start: paused, three divisions, each level at full length in one
  // step (the node divides by the delay plus 0.1)
  if (await field(page, 'running')) await page.click('[data-control="running"] input');
  await until('paused', async () => !(await field(page, 'running')));
  // values past a double's exact range and outside the sliders' ranges go to
  // the ports as typed, and come back so
  await typeInto(page, 'numDiv-text', '18446744073709551615');
  await typeInto(page, 'aperture-text', '-inf');
  await until('the ports hold the values typed', async () =>
    (await field(page, 'numDiv-text')) === '18446744073709551615' && (await field(page, 'aperture-text')) === '-inf');
  await typeInto(page, 'numDiv-text', '3');
  await typeInto(page, 'growDelay-text', '0.9');
  await typeInto(page, 'aperture-text', '0.5');
  await until('the ports as typed', async () =>
    Number(await field(page, 'numDiv-text')) === 3 &&
    Number(await field(page, 'growDelay-text')) === 0.9 &&
    Number(await field(page, 'aperture-text')) === 0.5);
  // a value the port cannot take: the server's message, and the field shows
  // what the port still holds
  await typeInto(page, 'aperture-text', '0.5.1');
  await until('the refusal', async () => (await field(page, 'readout-message')).includes('0.5.1'));
  await until('the field put back', async () => Number(await field(page, 'aperture-text')) === 0.5);

  await holdFor(page, 'addLevel', LEVELS);
  await waitForDrawn(page, entriesOf(LEVELS));
  const first = await viewShot(page);
  const firstTip = await page.evaluate(() => Array.from(window.tarvelinLive.view.lines.geometry.getAttribute('position').array.slice(0, 3)));
  const pixels = treePixels(first);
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
  const changed = differentPixels(first, second);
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
  if (problems.length) fail(`the page reported: ${problems.join('; ')}`);
  await browser.close();
  browser = null;

  server.kill('SIGINT');
  const exit = await Promise.race([server.exited, deadline(15000, () => 'tarvelin live did not stop on SIGINT')]);
  server = null;
  if (exit.code !== 0) fail(`tarvelin live exited with ${exit.code ?? exit.signal} on SIGINT`);

  const play = spawnSync(args.tarvelin, ['play', timeline, '--trace', playTrace], { encoding: 'utf8', timeout: 60000 });
  if (play.status !== 0) fail(`tarvelin play failed (${play.status}): ${play.stderr}`);
  const live = fs.readFileSync(liveTrace, 'utf8');
  const played = fs.readFileSync(playTrace, 'utf8');
  const lines = live.split('\n').filter(Boolean).length;
  if (lines < LEVELS + 3) fail(`the live trace has only ${lines} lines`);
  if (live !== played)
    fail(`the replayed trace differs from the live one\n--- live\n${live}--- play\n${played}--- timeline\n${fs.readFileSync(timeline, 'utf8')}`);
  console.log(`live page: ${pixels} tree pixels, ${changed} changed by the aperture, ${lines} executions replayed alike`);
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
  if (server) server.kill('SIGKILL');
}
