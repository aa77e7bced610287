// What the browser tests and benches share: headless Chromium launched with
// the project's flags (SwiftShader, a profile of its own, no sandbox as root),
// a static server on loopback, the waits, and the page's controls.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
export const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

export function fail(message) {
  throw new Error(message);
}

// polls until check() gives a truthy value, at most `ms`
export async function until(what, check, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) fail(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// Chromium with puppeteer-core from `modules` (node_modules), its profile in
// the folder `profile`.
export function launchBrowser(modules, profile, { protocolTimeout = 30000 } = {}) {
  const puppeteer = createRequire(path.join(path.resolve(modules), 'x.js'))('puppeteer-core');
  const chromeArgs = [
    '--headless=new',
    '--use-angle=swiftshader',
    '--enable-unsafe-swiftshader',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
    `--user-data-dir=${profile}`,
  ];
  // Chromium's sandbox refuses to run as root
  if (process.getuid?.() === 0) chromeArgs.push('--no-sandbox');
  return puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args: chromeArgs, timeout: 30000, protocolTimeout });
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };

// `name` in the folder `root`, or null for a name that leaves it
export function within(root, name) {
  const file = path.join(root, name);
  return file.startsWith(root + path.sep) ? file : null;
}

// A server on loopback: route(pathname) gives the file to send, or
// {type, body}, or null (404); every answer carries `headers`. Gives
// {server, url}; stop(server) closes it and its connections.
export function serveStatic(route, headers = {}) {
  const server = http.createServer((request, response) => {
    const answer = route(decodeURIComponent(new URL(request.url, 'http://loopback').pathname));
    if (answer && typeof answer === 'object') {
      response.writeHead(200, { ...headers, 'content-type': answer.type });
      response.end(answer.body);
    } else if (answer && fs.existsSync(answer) && fs.statSync(answer).isFile()) {
      response.writeHead(200, { ...headers, 'content-type': TYPES[path.extname(answer)] ?? 'application/octet-stream' });
      response.end(fs.readFileSync(answer));
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve({ server, url: `http://127.0.0.1:${server.address().port}/` })));
}

export function stop(server) {
  server?.close();
  server?.closeAllConnections?.();
}

// what the page shows in a readout or a control's field
export const field = (page, id) =>
  page.$eval(`[data-control="${id}"] input`, (input) => (input.type === 'checkbox' ? input.checked : input.value));

// the text typed in place of the field's, not yet entered
async function typeText(page, id, text) {
  const input = await page.$(`[data-control="${id}"] input`);
  await input.click({ clickCount: 3 });
  await page.keyboard.type(text);
}

export async function typeInto(page, id, text) {
  await typeText(page, id, text);
  await page.keyboard.press('Enter');
}

// The time from Enter typed in each of ten values into the aperture's field
// to the first frame drawn with the list of the first execution that ran with
// the value (or a later one), the page running at `rate`; at most `ms` of
// waiting for each. Two moments that a user does not choose are stepped
// through evenly, as ten users would meet them: where the host's beat falls
// among the browser's frames (the run paused, then started again a tenth of
// a frame later each time, three tenths apart) and when in the beat Enter is
// pressed (the k-th k tenths of the beat after an execution's message). Left
// to the harness's own rhythm, every value meets much the same two moments,
// and the median says more of them than of the host.
export async function typedValuesToPicture(page, { rate = 30, ms = 15000 } = {}) {
  const values = ['0.55', '0.6', '0.65', '0.7', '0.75', '0.8', '0.85', '0.9', '0.95', '1'];
  const latencies = [];
  for (const [k, value] of values.entries()) {
    await runAgain(page, ((3 * k) % values.length) / values.length);
    latencies.push(await typedToPicture(page, value, (k * 1000) / values.length / rate, ms));
  }
  return latencies;
}

// the run paused (the box unticked, and no execution for a poll), then
// started again `share` of a frame after one (the box clicked in the page,
// so that the moment holds)
async function runAgain(page, share) {
  const box = '[data-control="running"] input';
  if (await field(page, 'running')) await page.click(box);
  let last = null;
  await until('paused', async () => {
    const n = await field(page, 'readout-executions');
    const paused = !(await field(page, 'running')) && n === last;
    last = n;
    return paused;
  });
  await page.evaluate(
    (box, delay) =>
      new Promise((resolve) => {
        requestAnimationFrame(() =>
          setTimeout(() => {
            document.querySelector(box).click();
            resolve();
          }, delay),
        );
      }),
    box,
    (share * 1000) / 60,
  );
}

// one value, its Enter `afterExecution` ms after an execution's message
async function typedToPicture(page, value, afterExecution, ms) {
  await page.evaluate((value) => {
    const live = window.tarvelinLive;
    const latency = (window.latency = { typed: null, execution: null, drawn: null });
    const typed = (e) => {
      if (e.key !== 'Enter') return;
      latency.typed = performance.now();
      document.removeEventListener('keydown', typed, true);
    };
    document.addEventListener('keydown', typed, true);
    const append = live.recorder.append;
    live.recorder.append = function (line) {
      append.call(this, line);
      if (latency.execution === null && line.split(' ')[2] === value && live.executed?.line === line) {
        latency.execution = live.executed.n;
        // the list comes before its execution's message: on a loaded machine
        // it may be drawn already, and a settled tree sends no other
        live.view.requestRender();
      }
    };
    const render = live.view.render;
    live.view.render = function () {
      render.call(this);
      if (latency.execution === null || live.lastExecution < latency.execution) return;
      this.renderer.getContext().finish(); // the frame drawn, not only asked for
      latency.drawn = performance.now();
      live.view.render = render;
      live.recorder.append = append;
    };
  }, value);
  await typeText(page, 'aperture-text', value);
  await page.evaluate(
    (delay, ms) =>
      new Promise((resolve, reject) => {
        const live = window.tarvelinLive;
        const before = live.executed?.n;
        const append = live.recorder.append;
        const none = setTimeout(() => reject(new Error(`no execution within ${ms} ms`)), ms);
        live.recorder.append = function (line) {
          append.call(this, line);
          if (live.executed?.n === before) return;
          live.recorder.append = append;
          clearTimeout(none);
          setTimeout(resolve, delay);
        };
      }),
    afterExecution,
    ms,
  );
  await page.keyboard.press('Enter');
  const { typed, drawn } = await until(`the picture of aperture ${value}`, () => page.evaluate(() => window.latency.drawn !== null && window.latency), ms);
  return drawn - typed;
}
