// BLAKE3 (unkeyed, 32-byte output) in plain JavaScript, for the fake to
// check an uploaded asset against the hash it was announced under. Node has
// no BLAKE3 of its own. The whole input is at hand, so chunks are hashed one
// after the other and joined on a stack of chaining values, as the reference
// implementation does.
const IV = new Uint32Array([
  0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
]);
const PERMUTATION = [2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8];
const CHUNK_START = 1;
const CHUNK_END = 2;
const PARENT = 4;
const ROOT = 8;
const BLOCK_LEN = 64;
const CHUNK_LEN = 1024;

// Message word order of each of the seven rounds: the identity, then the
// permutation applied once more per round.
const SCHEDULE = [];
for (let r = 0, order = [...Array(16).keys()]; r < 7; r++, order = PERMUTATION.map((i) => order[i])) SCHEDULE.push(order);

// The compression function, into `out` (8 words). The state lives in locals:
// the column and diagonal steps (G) are written out, so no array is touched
// inside a round.
function compress(cv, m, counter, blockLen, flags, out) {
  let v0 = cv[0], v1 = cv[1], v2 = cv[2], v3 = cv[3], v4 = cv[4], v5 = cv[5], v6 = cv[6], v7 = cv[7];
  let v8 = IV[0], v9 = IV[1], v10 = IV[2], v11 = IV[3];
  let v12 = counter % 0x100000000, v13 = Math.floor(counter / 0x100000000), v14 = blockLen, v15 = flags;
  for (let r = 0; r < 7; r++) {
    const s = SCHEDULE[r];
    v0 = (v0 + v4 + m[s[0]]) | 0; v12 ^= v0; v12 = (v12 >>> 16) | (v12 << 16);
    v8 = (v8 + v12) | 0; v4 ^= v8; v4 = (v4 >>> 12) | (v4 << 20);
    v0 = (v0 + v4 + m[s[1]]) | 0; v12 ^= v0; v12 = (v12 >>> 8) | (v12 << 24);
    v8 = (v8 + v12) | 0; v4 ^= v8; v4 = (v4 >>> 7) | (v4 << 25);
    v1 = (v1 + v5 + m[s[2]]) | 0; v13 ^= v1; v13 = (v13 >>> 16) | (v13 << 16);
    v9 = (v9 + v13) | 0; v5 ^= v9; v5 = (v5 >>> 12) | (v5 << 20);
    v1 = (v1 + v5 + m[s[3]]) | 0; v13 ^= v1; v13 = (v13 >>> 8) | (v13 << 24);
    v9 = (v9 + v13) | 0; v5 ^= v9; v5 = (v5 >>> 7) | (v5 << 25);
    v2 = (v2 + v6 + m[s[4]]) | 0; v14 ^= v2; v14 = (v14 >>> 16) | (v14 << 16);
    v10 = (v10 + v14) | 0; v6 ^= v10; v6 = (v6 >>> 12) | (v6 << 20);
    v2 = (v2 + v6 + m[s[5]]) | 0; v14 ^= v2; v14 = (v14 >>> 8) | (v14 << 24);
    v10 = (v10 + v14) | 0; v6 ^= v10; v6 = (v6 >>> 7) | (v6 << 25);
    v3 = (v3 + v7 + m[s[6]]) | 0; v15 ^= v3; v15 = (v15 >>> 16) | (v15 << 16);
    v11 = (v11 + v15) | 0; v7 ^= v11; v7 = (v7 >>> 12) | (v7 << 20);
    v3 = (v3 + v7 + m[s[7]]) | 0; v15 ^= v3; v15 = (v15 >>> 8) | (v15 << 24);
    v11 = (v11 + v15) | 0; v7 ^= v11; v7 = (v7 >>> 7) | (v7 << 25);
    v0 = (v0 + v5 + m[s[8]]) | 0; v15 ^= v0; v15 = (v15 >>> 16) | (v15 << 16);
    v10 = (v10 + v15) | 0; v5 ^= v10; v5 = (v5 >>> 12) | (v5 << 20);
    v0 = (v0 + v5 + m[s[9]]) | 0; v15 ^= v0; v15 = (v15 >>> 8) | (v15 << 24);
    v10 = (v10 + v15) | 0; v5 ^= v10; v5 = (v5 >>> 7) | (v5 << 25);
    v1 = (v1 + v6 + m[s[10]]) | 0; v12 ^= v1; v12 = (v12 >>> 16) | (v12 << 16);
    v11 = (v11 + v12) | 0; v6 ^= v11; v6 = (v6 >>> 12) | (v6 << 20);
    v1 = (v1 + v6 + m[s[11]]) | 0; v12 ^= v1; v12 = (v12 >>> 8) | (v12 << 24);
    v11 = (v11 + v12) | 0; v6 ^= v11; v6 = (v6 >>> 7) | (v6 << 25);
    v2 = (v2 + v7 + m[s[12]]) | 0; v13 ^= v2; v13 = (v13 >>> 16) | (v13 << 16);
    v8 = (v8 + v13) | 0; v7 ^= v8; v7 = (v7 >>> 12) | (v7 << 20);
    v2 = (v2 + v7 + m[s[13]]) | 0; v13 ^= v2; v13 = (v13 >>> 8) | (v13 << 24);
    v8 = (v8 + v13) | 0; v7 ^= v8; v7 = (v7 >>> 7) | (v7 << 25);
    v3 = (v3 + v4 + m[s[14]]) | 0; v14 ^= v3; v14 = (v14 >>> 16) | (v14 << 16);
    v9 = (v9 + v14) | 0; v4 ^= v9; v4 = (v4 >>> 12) | (v4 << 20);
    v3 = (v3 + v4 + m[s[15]]) | 0; v14 ^= v3; v14 = (v14 >>> 8) | (v14 << 24);
    v9 = (v9 + v14) | 0; v4 ^= v9; v4 = (v4 >>> 7) | (v4 << 25);
  }
  out[0] = v0 ^ v8; out[1] = v1 ^ v9; out[2] = v2 ^ v10; out[3] = v3 ^ v11;
  out[4] = v4 ^ v12; out[5] = v5 ^ v13; out[6] = v6 ^ v14; out[7] = v7 ^ v15;
  return out;
}

// The block of `bytes` at `at` (`length` bytes, zero-padded) as little-endian words.
function readBlock(bytes, at, length, words) {
  for (let i = 0; i < 16; i++) {
    const p = at + i * 4;
    if (p + 4 <= at + length) {
      words[i] = bytes[p] | (bytes[p + 1] << 8) | (bytes[p + 2] << 16) | (bytes[p + 3] << 24);
    } else {
      let w = 0;
      for (let k = 0; k < 4; k++) if (p + k < at + length) w |= bytes[p + k] << (8 * k);
      words[i] = w;
    }
  }
  return words;
}

// What a chunk leaves for its last compression: that compression makes either
// the chunk's chaining value or, for a one-chunk input, the root.
const scratch = new Uint32Array(16);
function chunkOutput(bytes, start, end, counter) {
  const cv = new Uint32Array(IV);
  const blocks = Math.max(1, Math.ceil((end - start) / BLOCK_LEN));
  for (let b = 0; b < blocks - 1; b++) {
    compress(cv, readBlock(bytes, start + b * BLOCK_LEN, BLOCK_LEN, scratch), counter, BLOCK_LEN,
      b === 0 ? CHUNK_START : 0, cv);
  }
  const lastStart = start + (blocks - 1) * BLOCK_LEN;
  return {
    cv,
    block: readBlock(bytes, lastStart, end - lastStart, new Uint32Array(16)),
    counter,
    blockLen: end - lastStart,
    flags: (blocks === 1 ? CHUNK_START : 0) | CHUNK_END,
  };
}

function parentOutput(left, right) {
  const block = new Uint32Array(16);
  block.set(left, 0);
  block.set(right, 8);
  return { cv: IV, block, counter: 0, blockLen: BLOCK_LEN, flags: PARENT };
}

const chainingValue = (o) => compress(o.cv, o.block, o.counter, o.blockLen, o.flags, new Uint32Array(8));

// The 64 lower-case hex digits of the hash of `bytes` (a Buffer or Uint8Array).
export function blake3Hex(bytes) {
  const chunks = Math.max(1, Math.ceil(bytes.length / CHUNK_LEN));
  const stack = [];
  let output = null;
  for (let i = 0; i < chunks; i++) {
    output = chunkOutput(bytes, i * CHUNK_LEN, Math.min(bytes.length, (i + 1) * CHUNK_LEN), i);
    if (i === chunks - 1) break;
    let cv = chainingValue(output);
    // A completed subtree of 2^k chunks merges with its left neighbour.
    for (let total = i + 1; (total & 1) === 0; total >>= 1) cv = chainingValue(parentOutput(stack.pop(), cv));
    stack.push(cv);
  }
  while (stack.length > 0) output = parentOutput(stack.pop(), chainingValue(output));
  const root = compress(output.cv, output.block, output.counter, output.blockLen, output.flags | ROOT, new Uint32Array(8));
  const digest = Buffer.alloc(32);
  for (let i = 0; i < 8; i++) digest.writeUInt32LE(root[i], i * 4);
  return digest.toString('hex');
}
