// Runs the official glTF validator (npm gltf-validator) on a GLB and fails on
// any error, or when the draw counts it reports are not the ones given.
//   node glb_validate.mjs FILE TRIANGLES VERTICES
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const validator = require('gltf-validator');

const [file, triangles, vertices] = process.argv.slice(2);
if (vertices === undefined) {
  console.error('usage: node glb_validate.mjs FILE TRIANGLES VERTICES');
  process.exit(2);
}
const report = await validator.validateBytes(new Uint8Array(readFileSync(file)), {
  uri: file,
  maxIssues: 0,  // all of them
});
const { issues, info } = report;
for (const m of issues.messages) {
  const severity = ['error', 'warning', 'info', 'hint'][m.severity];
  console.log(`${file}: ${severity} ${m.code} at ${m.pointer ?? '(file)'}: ${m.message}`);
}
let failed = issues.numErrors > 0 || report.mimeType !== 'model/gltf-binary';
for (const [name, want] of [['totalTriangleCount', triangles], ['totalVertexCount', vertices]]) {
  if (String(info[name] ?? 0) !== want) {
    console.log(`${file}: ${name} is ${info[name]}, not ${want}`);
    failed = true;
  }
}
console.log(`${file}: ${issues.numErrors} errors, ${issues.numWarnings} warnings, ` +
            `${info.totalTriangleCount ?? 0} triangles, ${info.totalVertexCount ?? 0} vertices`);
process.exit(failed ? 1 : 0);
