// The vertex list as the server sends it, decoded and measured with no object
// per entry, and its lower levels picked out to be drawn wide. Runs in the
// socket's worker (socket.js), off the page's thread.

const HEADER_BYTES = 20;
const EVERY_W_IS_ONE = 1;
const LITTLE_ENDIAN_HOST = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

// "TVL1", uint32 flags, uint64 execution, uint32 count, then float32 x,y,z
// (flag bit 0) or x,y,z,w per entry, all little-endian. Gives the entries'
// x,y,z as one Float32Array, a view of the message itself when it can be.
export function decodeList(buffer) {
  if (buffer.byteLength < HEADER_BYTES) throw new Error('list message too short');
  const bytes = new Uint8Array(buffer, 0, 4);
  if (String.fromCharCode(...bytes) !== 'TVL1') throw new Error('list message without TVL1');
  const data = new DataView(buffer);
  const flags = data.getUint32(4, true);
  const execution = Number(data.getBigUint64(8, true));
  const count = data.getUint32(16, true);
  const stride = flags & EVERY_W_IS_ONE ? 3 : 4;
  if (buffer.byteLength !== HEADER_BYTES + count * stride * 4)
    throw new Error(`list message of ${buffer.byteLength} bytes for ${count} entries`);

  let positions;
  if (stride === 3 && LITTLE_ENDIAN_HOST) {
    positions = new Float32Array(buffer, HEADER_BYTES, count * 3);
  } else {
    // w is dropped (the view draws points), or the bytes are swapped
    positions = new Float32Array(count * 3);
    for (let e = 0, at = HEADER_BYTES; e < count; ++e, at += stride * 4) {
      positions[3 * e] = data.getFloat32(at, true);
      positions[3 * e + 1] = data.getFloat32(at + 4, true);
      positions[3 * e + 2] = data.getFloat32(at + 8, true);
    }
  }
  return { execution, count, positions, everyWIsOne: stride === 3 };
}

// What the view needs beyond the points, entries taken in pairs (child,
// parent) as segments: each segment's length on both its entries (the
// shading reads the level from it), the longest finite length (the trunk),
// and the box of the segments of finite length, null when there is none. A
// segment with a NaN or infinite end has no finite length, so it widens no
// box: one stray point must not shrink the tree to nothing in the fit. A last
// unpaired entry gets length 0.
export function measureList(positions, count) {
  const lengths = new Float32Array(count);
  let minX = Infinity, minY = Infinity, minZ = Infinity;
  let maxX = -Infinity, maxY = -Infinity, maxZ = -Infinity;
  let trunk = 0;
  const segments = count >> 1;
  for (let s = 0; s < segments; ++s) {
    const a = 6 * s;
    const ax = positions[a], ay = positions[a + 1], az = positions[a + 2];
    const bx = positions[a + 3], by = positions[a + 4], bz = positions[a + 5];
    const dx = ax - bx, dy = ay - by, dz = az - bz;
    const length = Math.sqrt(dx * dx + dy * dy + dz * dz);
    lengths[2 * s] = lengths[2 * s + 1] = length;
    // a finite length has both ends finite
    if (!Number.isFinite(length)) continue;
    if (length > trunk) trunk = length;
    if (ax < minX) minX = ax;
    if (ax > maxX) maxX = ax;
    if (ay < minY) minY = ay;
    if (ay > maxY) maxY = ay;
    if (az < minZ) minZ = az;
    if (az > maxZ) maxZ = az;
    if (bx < minX) minX = bx;
    if (bx > maxX) maxX = bx;
    if (by < minY) minY = by;
    if (by > maxY) maxY = by;
    if (bz < minZ) minZ = bz;
    if (bz > maxZ) maxZ = bz;
  }
  const box = minX <= maxX ? { min: [minX, minY, minZ], max: [maxX, maxY, maxZ] } : null;
  return { lengths, trunk, box };
}

// The segments wide enough to draw as bands rather than lines: those of the
// first `levels` levels, told by their length (each level is 0.7071 of the
// one above), as x,y,z of the child end, x,y,z of the parent end and the
// length, seven floats a segment; a segment of no finite length is left out.
// By length, not by the segment's level in the tree: a level growing in is
// drawn as thin as it is, as the PNG draws it.
export const WIDE_LEVELS = 6;
export function wideSegments(positions, lengths, count, trunk, levels = WIDE_LEVELS) {
  const segments = count >> 1;
  const shortest = trunk * Math.SQRT1_2 ** (levels - 0.5);
  let n = 0;
  for (let s = 0; s < segments; ++s) if (lengths[2 * s] >= shortest && Number.isFinite(lengths[2 * s])) ++n;
  const wide = new Float32Array(7 * n);
  for (let s = 0, at = 0; s < segments; ++s) {
    const length = lengths[2 * s];
    if (!(length >= shortest && Number.isFinite(length))) continue;
    wide.set(positions.subarray(6 * s, 6 * s + 6), at);
    wide[at + 6] = length;
    at += 7;
  }
  return wide;
}
