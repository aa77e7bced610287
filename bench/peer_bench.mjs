// Our node beside a peer that runs in a browser, in one run of the same
// headless Chromium (SwiftShader), both served from loopback:
// - the peer: EZ-Tree 1.1.0 (npm, a dev dependency of this benchmark only),
//   its Tree's generate() on the page's main thread, the options below
//   giving a tree of about 20,000 vertices (branches' and leaves' meshes);
//   each repetition timed alone with performance.now(), after one untimed.
// - ours: the site's WebAssembly node in its worker at 9 levels, numDiv 3
//   (19,680 entries), running with every execution a regeneration of the
//   whole tree; the time is the node's own execution as the "executed"
//   messages give it (nodeMs, the page's "node ms" readout). Beside it, as
//   an upper bound from nothing, a 9-level grow replayed through the page's
//   tarvelin.play, from the call to its promise (more than generation).
// Neither side draws in what is timed: geometry generation only. The pages
// are served cross-origin isolated so that the browser's clock resolves a
// few microseconds rather than 100 (the site needs no isolation to run).
//
// node bench/peer_bench.mjs --site build-wasm/site --modules node_modules [--peer OPTIONS-JSON]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, median, serveStatic, sleep, stop, within } from '../tests/support/browser.mjs';

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
if (!args.site || !args.modules) {
  console.error('usage: peer_bench.mjs --site DIR --modules NODE_MODULES');
  process.exit(2);
}
const modules = path.resolve(args.modules);
const REPETITIONS = 25;
const EXECUTIONS = 60;

// The peer's page: EZ-Tree on the same three.js as ours.
const PEER_PAGE = `<!doctype html><meta charset="utf-8">
<script type="importmap">{"imports": {"three": "/modules/three/build/three.module.js"}}</script>
<script type="module">
import { Tree } from '/modules/@dgreenheck/ez-tree/build/ez-tree.es.js';
window.peer = {
  generate(options, repetitions) {
    const tree = new Tree();
    tree.options.seed = 12345;
    Object.assign(tree.options.branch, options.branch);
    Object.assign(tree.options.leaves, options.leaves);
    tree.generate();
    const vertices = tree.branchesMesh.geometry.attributes.position.count +
      tree.leavesMesh.geometry.attributes.position.count;
    const ms = [];
    for (let k = 0; k < repetitions; ++k) {
      const t0 = performance.now();
      tree.generate();
      ms.push(performance.now() - t0);
    }
    return { vertices, ms };
  },
};
</script>`;
// EZ-Tree's defaults (22,229 vertices) but for the outermost branches'
// sections, which bring the whole to about 20,000 vertices.
const PEER_OPTIONS = args.peer ? JSON.parse(args.peer) : { branch: { sections: { 0: 12, 1: 10, 2: 8, 3: 5 } }, leaves: {} };

const roots = { site: path.resolve(args.site), modules };
const headers = { 'cross-origin-opener-policy': 'same-origin', 'cross-origin-embedder-policy': 'require-corp' };
const { server, url } = await serveStatic((name) => {
  if (name === '/peer.html') return { type: 'text/html', body: PEER_PAGE };
  const [, top, ...rest] = name.split('/');
  return roots[top] ? within(roots[top], rest.join('/') || 'index.html') : null;
}, headers);
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvelin-peer-bench-'));
const watchdog = setTimeout(() => {
  console.error('peer bench: no end within 180 s');
  process.exit(1);
}, 180000);
const browser = await launchBrowser(modules, path.join(tmp, 'profile'), { protocolTimeout: 120000 });

try {
  const peerPage = await browser.newPage();
  const errors = [];
  peerPage.on('pageerror', (e) => errors.push(e.message));
  await peerPage.goto(`${url}peer.html`, { waitUntil: 'load' });
  await peerPage.waitForFunction(() => window.peer || null, { timeout: 20000 }).catch(() => {
    throw new Error(`the peer's page did not load: ${errors.join('; ')}`);
  });
  const peer = await peerPage.evaluate((o, r) => window.peer.generate(o, r), PEER_OPTIONS, REPETITIONS);
  await peerPage.close();
  console.log(`EZ-Tree 1.1.0 generate(), ${peer.vertices} vertices: median ${median(peer.ms).toFixed(2)} ms over ${peer.ms.length} (${peer.ms.map((t) => t.toFixed(1)).join(' ')})`);

  const page = await browser.newPage();
  await page.setViewport({ width: 960, height: 640 });
  await page.goto(`${url}site/`, { waitUntil: 'load' });
  await page.waitForFunction(() => window.tarvelinLive?.view.count > 0, { timeout: 20000 });
  if (!(await page.evaluate(() => window.crossOriginIsolated))) throw new Error('the site is not cross-origin isolated');
  // grown to 9 levels, then addLevel let go: settled with growDelay 3, every
  // execution regenerates the same values
  await page.evaluate(() => window.tarvelin.play(`${'1 0 0.5 3 3\n'.repeat(9)}0 0 0.5 3 3\n`));
  await page.click('[data-control="running"] input');
  const readouts = () =>
    page.evaluate(() => {
      const field = (id) => document.querySelector(`[data-control="readout-${id}"] input`).value;
      return { n: Number(field('executions')), entries: Number(field('entries')), nodeMs: Number(field('nodeMs')), regenerated: field('regenerated') };
    });
  const ours = [];
  let last = -1;
  while (ours.length < EXECUTIONS) {
    const r = await readouts();
    if (r.n !== last && last >= 0) {
      if (r.entries !== 19680 || r.regenerated !== 'yes') throw new Error(`execution ${r.n}: ${r.entries} entries, regenerated ${r.regenerated}`);
      ours.push(r.nodeMs);
    }
    last = r.n;
    await sleep(20);
  }
  // An upper bound that builds from nothing, as generate() does: a 9-level
  // grow replayed through the page's scripting interface, timed on the page
  // from the call to its promise (the node made anew in the worker, 9
  // executions, each list hashed for the trace, the last sent to the page).
  const grow = await page.evaluate(async (runs) => {
    const ms = [];
    for (let k = 0; k <= runs; ++k) {
      const t0 = performance.now();
      await window.tarvelin.play('1 0 0.5 1 3\n'.repeat(9));
      if (k > 0) ms.push(performance.now() - t0);
    }
    return ms;
  }, REPETITIONS);
  await page.close();
  console.log(`tarvelin's 9-level grow replayed through the page (tarvelin.play): median ${median(grow).toFixed(2)} ms over ${grow.length}`);
  const oursMedian = median(ours);
  console.log(`tarvelin's node (WebAssembly, worker), 9 levels, 19680 entries, regenerating: median ${oursMedian.toFixed(3)} ms over ${ours.length} executions (mean ${(ours.reduce((a, b) => a + b, 0) / ours.length).toFixed(3)} ms)`);
  console.log(`ratio: EZ-Tree / tarvelin = ${(median(peer.ms) / oursMedian).toFixed(0)}x (against the whole grow replayed ${(median(peer.ms) / median(grow)).toFixed(1)}x)`);
} finally {
  await browser.close();
  stop(server);
  clearTimeout(watchdog);
  fs.rmSync(tmp, { recursive: true, force: true });
}
