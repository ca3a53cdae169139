// What the tests share: where the builds are, folder files made to order,
// and the native vff run on them.
'use strict';
const { execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
// The native build's vff and the page's build, as tests/run-all makes them.
const vffBinary = path.resolve(process.env.VFF_BINARY || path.join(root, 'build', 'vff'));
const pageDir = path.resolve(process.env.VFF_PAGE || path.join(root, 'build-web', 'page'));
const sample = path.join(root, 'sample', 'orvimap.tv1');

// entries: [{name (bytes or text), offset, length}]; data: [{at, bytes}];
// count defaults to the number of entries. The file is as long as what it
// holds, or `length`.
function folderFile({ entries, data = [], count = entries.length, length }) {
  const end = Math.max(64 + 32 * entries.length, ...data.map((d) => d.at + d.bytes.length));
  const bytes = Buffer.alloc(length ?? end);
  bytes.write('Velkrune File Folder', 0, 'latin1');
  bytes.writeInt16LE(count, 34);
  entries.forEach((entry, i) => {
    const at = 64 + 32 * i;
    if (at + 32 > bytes.length) return;
    Buffer.from(entry.name, 'latin1').copy(bytes, at, 0, 12);
    bytes.writeInt32LE(entry.offset, at + 16);
    bytes.writeInt32LE(entry.length, at + 20);
  });
  for (const d of data) Buffer.from(d.bytes).copy(bytes, d.at);
  return bytes.subarray(0, length ?? end);
}

// The same numbers on every run.
function seeded(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// A folder file of odd members: names of any bytes (refused ones, blanks,
// equal but for case), data past the end, overlapping, out of range,
// negative lengths.
function randomFolderFile(seed) {
  const random = seeded(seed);
  const pick = (n) => Math.floor(random() * n);
  const count = 1 + pick(40);
  const dataStart = 64 + 32 * count;
  const dataLength = pick(3000);
  const names = ['README.TXT', 'readme.txt', 'A', 'CON', '.HIDDEN', 'A B  ', '   ', 'X*Y', 'a/b', ''];
  const entries = [];
  for (let i = 0; i < count; i++) {
    const name = random() < 0.4 ? names[pick(names.length)]
      : String.fromCharCode(...Array.from({ length: 1 + pick(12) }, () => 1 + pick(255)));
    const offset = random() < 0.05 ? -pick(100) - 1 : random() < 0.03 ? 2147483600 : dataStart + pick(dataLength + 200);
    const length = random() < 0.1 ? -pick(5) : pick(600);
    entries.push({ name, offset, length });
  }
  const bytes = Uint8Array.from({ length: dataLength }, () => pick(256));
  return folderFile({ entries, data: [{ at: dataStart, bytes }] });
}

// A file of `size` bytes, mostly a hole: `pieces` ([{at, bytes}]) written
// where they go.
function sparseFile(file, size, pieces) {
  const fd = fs.openSync(file, 'w');
  try {
    for (const { at, bytes } of pieces) fs.writeSync(fd, bytes, 0, bytes.length, at);
    fs.ftruncateSync(fd, size);
  } finally {
    fs.closeSync(fd);
  }
  return file;
}

// A zip's entries as Python's zipfile reads them, each CRC checked: names
// in order, with sizes and digests. No object keyed by name, where
// `__proto__` would be lost.
function zipEntries(file) {
  const script = `
import hashlib, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    entries = []
    for info in z.infolist():
        digest = hashlib.sha256()
        with z.open(info) as member:
            for piece in iter(lambda: member.read(1 << 24), b""):
                digest.update(piece)
        entries.append([info.filename, info.file_size, digest.hexdigest()])
print(json.dumps(entries))`;
  return JSON.parse(execFileSync('python3', ['-c', script, file], { encoding: 'utf8' }));
}

function scratch() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'vff-web-'));
}

function vffJson(file) {
  return JSON.parse(execFileSync(vffBinary, ['-l', '--json', file], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }));
}

function vffPipe(file) {
  try {
    return execFileSync(vffBinary, ['-p', file], { stdio: ['ignore', 'pipe', 'ignore'], maxBuffer: 1 << 30 });
  } catch (error) {
    return error.stdout; // a member it leaves out makes the status 2; the rest is still written
  }
}

function sha256(bytes) {
  return crypto.createHash('sha256').update(bytes).digest('hex');
}

module.exports = {
  root, vffBinary, pageDir, sample, folderFile, randomFolderFile, sparseFile, zipEntries, scratch, vffJson, vffPipe, sha256,
};
