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

export async function typeInto(page, id, text) {
  const input = await page.$(`[data-control="${id}"] input`);
  await input.click({ clickCount: 3 });
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

// The time from Enter typed in `value` into the aperture's field to the first
// frame drawn with the list of the first execution that ran with the value
// (or a later one), the page running; at most `ms` of waiting.
export async function typedToPicture(page, value, ms = 15000) {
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
  await typeInto(page, 'aperture-text', value);
  const { typed, drawn } = await until(`the picture of aperture ${value}`, () => page.evaluate(() => window.latency.drawn !== null && window.latency), ms);
  return drawn - typed;
}
