// The site's speed in headless Chromium (SwiftShader), the node run in the
// page as WebAssembly: the time from asking for the page to its first tree
// drawn (five fresh loads); the time from a typed value to the picture at
// 10 levels running at 30 a second with growDelay 3 (every execution
// regenerates; as the live host's browser test measures it); and the node's
// frame step at 13 levels, regenerating at every execution, as the page's
// readout gives it (the "executed" messages' nodeMs).
//
// node bench/site_bench.mjs --site build-wasm/site --modules node_modules
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { field, launchBrowser, median, serveStatic, sleep, stop, typedValuesToPicture, within } from '../tests/support/browser.mjs';

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
if (!args.site || !args.modules) {
  console.error('usage: site_bench.mjs --site DIR --modules NODE_MODULES');
  process.exit(2);
}
const root = path.resolve(args.site);
const { server, url } = await serveStatic((name) => within(root, name.slice(1) || 'index.html'));
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvelin-site-bench-'));
const watchdog = setTimeout(() => {
  console.error('site bench: no end within 240 s');
  process.exit(1);
}, 240000);
const browser = await launchBrowser(args.modules, path.join(tmp, 'profile'), { protocolTimeout: 120000 });

try {
  // ready: from the navigation's start to the first frame with the tree
  const ready = [];
  for (let k = 0; k < 5; ++k) {
    const page = await browser.newPage();
    await page.setViewport({ width: 960, height: 640 });
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForFunction(() => window.tarvelinLive?.view.count > 0, { polling: 'raf', timeout: 20000 });
    ready.push(await page.evaluate(() => performance.now()));
    await page.close();
  }
  console.log(`ready with a tree of 10 levels: median ${median(ready).toFixed(0)} ms (${ready.map((t) => t.toFixed(0)).join(' ')})`);

  const page = await browser.newPage();
  await page.setViewport({ width: 960, height: 640 });
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.tarvelinLive?.view.count > 0, { timeout: 20000 });
  // 10 levels regenerating at every execution, running at 30 a second; the
  // ports keep the last line's values, so addLevel is let go there (held, the
  // tree would grow to 13 levels as soon as it runs), as the live host's test
  // plays it
  await page.evaluate(() => window.tarvelin.play(`${'1 0 0.5 3 3\n'.repeat(10)}0 0 0.5 3 3\n`));
  await page.click('[data-control="running"] input');
  const latencies = await typedValuesToPicture(page, { ms: 20000 });
  const entries = await field(page, 'readout-entries');
  if (entries !== '59046') throw new Error(`${entries} entries while the latency was measured, not the 10-level tree's 59046`);
  const sorted = [...latencies].sort((a, b) => a - b);
  console.log(`typed value to picture at 10 levels, 30 a second: median ${median(latencies).toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms (${latencies.map((t) => t.toFixed(0)).join(' ')})`);

  // the frame step at 13 levels, every execution a regeneration
  await page.evaluate(() => window.tarvelin.play(`${'1 0 0.5 3 3\n'.repeat(13)}`));
  await page.click('[data-control="running"] input');
  const steps = [];
  let last = -1;
  while (steps.length < 30) {
    const n = Number(await field(page, 'readout-executions'));
    if (n !== last && last >= 0) steps.push(Number(await field(page, 'readout-nodeMs')));
    last = n;
    await sleep(40);
  }
  console.log(`frame step at 13 levels, regenerating: median ${median(steps).toFixed(2)} ms over ${steps.length} executions`);
  await page.close();
} finally {
  await browser.close();
  stop(server);
  clearTimeout(watchdog);
  fs.rmSync(tmp, { recursive: true, force: true });
}
