// Opens GLBs the way a web viewer does: three.js's GLTFLoader in headless
// Chromium (Debian's, driven by puppeteer-core), from viewer.html served on
// loopback, each in a page of its own in one browser. Fails unless three.js
// reads the counts given for each and draws a tree; with --shot (one file)
// it saves the picture.
//   node view_glb.mjs FILE SEGMENTS LINE_VERTICES TRIANGLES MESH_VERTICES
//                     [FILE SEGMENTS ...]... [--shot OUT.png] [--size WxH]
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { dirname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = dirname(fileURLToPath(import.meta.url));
const three = join(here, '..', '..', 'node_modules', 'three');
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  if (at < 0) return fallback;
  const [value] = args.splice(at, 2).slice(1);
  return value;
};
const shot = option('--shot', null);
const [width, height] = option('--size', '640x640').split('x').map(Number);
if (args.length === 0 || args.length % 5 !== 0 || (shot && args.length !== 5)) {
  console.error('usage: node view_glb.mjs FILE SEGMENTS LINE_VERTICES TRIANGLES MESH_VERTICES ' +
                '[FILE SEGMENTS ...]... [--shot OUT.png] [--size WxH] (--shot with one file)');
  process.exit(2);
}
const names = ['lineSegments', 'lineVertices', 'triangles', 'meshVertices'];
const glbs = [];
for (let k = 0; k < args.length; k += 5) {
  const [file, ...numbers] = args.slice(k, k + 5);
  glbs.push({ file, want: Object.fromEntries(names.map((name, j) => [name, Number(numbers[j])])) });
}

// The whole check is bounded: a browser that hangs fails the run.
setTimeout(() => { console.error('timed out'); process.exit(1); }, 120000);

const types = { '.html': 'text/html', '.js': 'text/javascript', '.glb': 'model/gltf-binary' };
const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
  let body = null;
  if (path === '/') body = readFileSync(join(here, 'viewer.html'));
  else if (path === '/tree.glb') {
    const k = Number(new URL(req.url, 'http://localhost').searchParams.get('glb') ?? 0);
    body = k >= 0 && k < glbs.length ? readFileSync(glbs[k].file) : null;
  }
  else if (path.startsWith('/three/')) {
    const target = normalize(join(three, path.slice('/three/'.length)));
    if (target.startsWith(three + sep)) {
      try { body = readFileSync(target); } catch { body = null; }
    }
  }
  if (body === null) {
    res.writeHead(404).end();
    return;
  }
  const ext = path === '/' ? '.html' : path.slice(path.lastIndexOf('.'));
  res.writeHead(200, { 'content-type': types[ext] ?? 'application/octet-stream' }).end(body);
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));

let failed = false;
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
});
try {
  for (const [k, { file, want }] of glbs.entries()) {
    const page = await browser.newPage();
    await page.setViewport({ width, height });
    page.on('pageerror', (e) => console.error(`page: ${e.message}`));
    await page.goto(`http://127.0.0.1:${server.address().port}/?glb=${k}`);
    await page.waitForFunction(() => window.loaded || window.failed, { timeout: 90000 });
    const failure = await page.evaluate(() => window.failed);
    if (failure) throw new Error(`three.js could not load ${file}: ${failure}`);
    const seen = await page.evaluate(() => window.loaded);
    for (const [name, count] of Object.entries(want)) {
      if (seen[name] !== count) {
        console.error(`${file}: three.js read ${seen[name]} ${name}, not ${count}`);
        failed = true;
      }
    }
    if (want.triangles > 0 && !seen.normals) {
      console.error(`${file}: the mesh has no normal for every vertex`);
      failed = true;
    }
    // a tree, not a blank picture nor one that fills the frame
    if (want.triangles > 0 && !(seen.inked > 0.01 * width * height && seen.inked < 0.8 * width * height)) {
      console.error(`${file}: ${seen.inked} of ${width * height} pixels drawn`);
      failed = true;
    }
    console.log(`${file}: three.js read ${seen.lineSegments} line segments, ${seen.triangles} ` +
                `triangles, ${seen.meshVertices} mesh vertices; ${seen.inked} pixels drawn`);
    if (shot) await page.screenshot({ path: shot });
    await page.close();
  }
} catch (e) {
  console.error(String(e?.message ?? e));
  failed = true;
} finally {
  await browser.close();
  server.close();
}
process.exit(failed ? 1 : 0);
