// Edits through the module against the native vff: each single edit's
// commit() gives the bytes vff writes for it, and each refusal is vff's.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const f = require('./fixtures.js');
const vff = require(path.join(f.pageDir, 'folder.js'));

const library = vff.load();

// Where vff edits: memory where the system has it, so that its syncs of
// each new folder file cost nothing.
function editScratch() {
  return fs.existsSync('/dev/shm') ? fs.mkdtempSync('/dev/shm/vff-web-') : f.scratch();
}

// vff run on a copy of `bytes`: its status, its messages and the file left.
function vffEdit(bytes, args, files = {}) {
  const dir = editScratch();
  const folder = path.join(dir, 'folder.tv1');
  fs.writeFileSync(folder, bytes);
  for (const [name, content] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), content);
  const run = spawnSync(f.vffBinary, args(folder, dir), { encoding: 'utf8' });
  const result = { status: run.status, stderr: run.stderr, ...fileDigest(folder) };
  fs.rmSync(dir, { recursive: true });
  return result;
}

// A file's size and digest, read a piece at a time: an edit of a member
// past the end of its folder file may write 2 GiB.
function fileDigest(file) {
  const digest = crypto.createHash('sha256');
  const fd = fs.openSync(file, 'r');
  const piece = Buffer.alloc(1 << 24);
  try {
    for (let n; (n = fs.readSync(fd, piece, 0, piece.length, null)) > 0;) digest.update(piece.subarray(0, n));
  } finally {
    fs.closeSync(fd);
  }
  return { size: fs.statSync(file).size, digest: digest.digest('hex') };
}

async function blobDigest(blob) {
  const digest = crypto.createHash('sha256');
  for await (const piece of blob.stream()) digest.update(piece);
  return { size: blob.size, digest: digest.digest('hex') };
}

// The folder files: the sample, random ones, and odd ones that edits meet.
function folderFiles() {
  const data = (at, n, fill) => ({ at, bytes: Buffer.alloc(n, fill) });
  const odd = {
    shared: f.folderFile({ entries: [{ name: 'A.DAT', offset: 192, length: 10 }, { name: 'B.DAT', offset: 192, length: 10 }], data: [data(192, 10, 0x61)] }),
    pastEnd: f.folderFile({ entries: [{ name: 'A.DAT', offset: 128, length: 10 }, { name: 'FAR.DAT', offset: 130, length: 500 }], data: [data(128, 10, 0x62)] }),
    cut: f.folderFile({ entries: [{ name: 'A', offset: 0, length: 0 }], count: 5 }),
    overDirectory: f.folderFile({ entries: [{ name: 'ALL.DAT', offset: 0, length: 140 }, { name: 'B.TXT', offset: 128, length: 12 }], data: [data(128, 12, 0x63)] }),
  };
  const files = [['sample', fs.readFileSync(f.sample)], ...Object.entries(odd)];
  for (let seed = 1; seed <= 30; seed++) files.push([`random-${seed}`, f.randomFolderFile(seed)]);
  return files;
}

// The edit's outcome in vff's terms: the bytes, or the refusal's texts.
async function pageEdit(bytes, edits, options) {
  const lib = await library;
  let folder;
  try {
    folder = await lib.open(new Uint8Array(bytes));
  } catch (error) {
    return { opened: false, error };
  }
  const edit = edits(folder.edit(options), folder);
  try {
    return await blobDigest(await edit.commit());
  } catch (error) {
    return { error };
  } finally {
    folder.close();
  }
}

// Equal outcomes: vff wrote (0 or 1) what commit() gives, or refused (2)
// where commit() refuses, each error of the plan among vff's messages.
function sameOutcome(native, page, label) {
  if (native.status === 2) {
    assert.ok(page.error, `${label}: vff refused (${native.stderr.trim()}), the page did not`);
    for (const notice of page.error.notices || []) {
      if (notice.severity === 'error') assert.ok(native.stderr.includes(notice.text), `${label}: ${notice.text} not in ${native.stderr}`);
    }
    return;
  }
  assert.ok(!page.error, `${label}: the page refused (${page.error?.message}), vff did not`);
  assert.deepEqual([page.size, page.digest], [native.size, native.digest], `${label}: the bytes differ`);
}

const newBytes = Buffer.from('new member bytes\r\n');

test('an add and a replace give what vff -r -U writes', async () => {
  const lib = await library;
  for (const [label, bytes] of folderFiles()) {
    const names = ['newfile.bin'];
    try {
      const folder = await lib.open(new Uint8Array(bytes));
      const first = folder.members.find((m) => m.fileName !== null && !/[^\x21-\x7e]/.test(m.fileName));
      if (first) names.push(first.fileName);
      folder.close();
    } catch {
      // Not opened: vff refuses the add too.
    }
    for (const name of names) {
      const native = vffEdit(bytes, (folder, dir) => ['-r', '-U', folder, path.join(dir, name)], { [name]: newBytes });
      sameOutcome(native, await pageEdit(bytes, (edit) => edit.add(name, new Uint8Array(newBytes))), `${label} add ${name}`);
    }
  }
});

test('a member put back with its own bytes stays where it is, as with vff -r', async () => {
  const lib = await library;
  const bytes = fs.readFileSync(f.sample);
  const folder = await lib.open(new Uint8Array(bytes));
  const own = await folder.read('MAP01.DAT');
  folder.close();
  const native = vffEdit(bytes, (file, dir) => ['-r', '-U', file, path.join(dir, 'MAP01.DAT')], { 'MAP01.DAT': own });
  sameOutcome(native, await pageEdit(bytes, (edit) => edit.replace('MAP01.DAT', own)), 'own bytes');
});

// Whether vff -d refuses the member of that name (it writes no file of it).
function folderOf(bytes, name) {
  const json = vffJsonOf(bytes);
  const member = json.members.find((m) => m.name === name);
  return { refused: member.problems.some((p) => p.severity === 'error') };
}

// The bytes as a file vff reads, in a directory that the caller removes.
function writeTemp(bytes) {
  const file = path.join(editScratch(), 'folder.tv1');
  fs.writeFileSync(file, bytes);
  return file;
}

function vffJsonOf(bytes) {
  const file = writeTemp(bytes);
  try {
    return f.vffJson(file);
  } finally {
    fs.rmSync(path.dirname(file), { recursive: true });
  }
}

test('a removal, a rename and a compaction give what vff --delete, --rename and --compact write', async () => {
  const lib = await library;
  for (const [label, bytes] of folderFiles()) {
    let names = [];
    try {
      const folder = await lib.open(new Uint8Array(bytes));
      // A name no other member's matches as a pattern, with no wildcard.
      names = folder.members.map((m) => m.name).filter((name, _, all) => /^[A-Za-z0-9._-]+$/.test(name) &&
        all.filter((other) => other.toUpperCase() === name.toUpperCase()).length === 1).slice(0, 2);
      folder.close();
    } catch {
      // Not opened: vff refuses every edit too.
    }
    for (const name of names) {
      const removal = vffEdit(bytes, (file) => ['--delete', file, name]);
      sameOutcome(removal, await pageEdit(bytes, (edit, folder) => edit.remove(folder.members.find((m) => m.name === name))),
        `${label} delete ${name}`);
      if (!folderOf(bytes, name).refused) sameOutcome(removal, await pageEdit(bytes, (edit) => edit.remove(name)), `${label} delete by name ${name}`);
      sameOutcome(vffEdit(bytes, (file) => ['--rename', file, name, 'renamed.Txt']),
        await pageEdit(bytes, (edit) => edit.rename(name, 'renamed.Txt'), { keepNames: true }), `${label} rename ${name}`);
    }
    sameOutcome(vffEdit(bytes, (file) => ['--compact', file]), await pageEdit(bytes, (edit) => edit.compact()), `${label} compact`);
  }
});

test('refusals are vff\'s words, and a refused edit gives nothing', async () => {
  const bytes = fs.readFileSync(f.sample);
  const cases = [
    ['a name code page 437 lacks', (edit) => edit.add('日本.TXT', new Uint8Array(1)), (file, dir) => ['-r', '-U', file, path.join(dir, '日本.TXT')], { '日本.TXT': 'x' }],
    ['a reserved name', (edit) => edit.add('CON', new Uint8Array(1)), (file, dir) => ['-r', '-U', file, path.join(dir, 'CON')], { CON: 'x' }],
    ['a rename onto another member', (edit) => edit.rename('README.TXT', 'MAP01.DAT'), (file) => ['--rename', file, 'README.TXT', 'MAP01.DAT'], {}],
  ];
  for (const [label, edits, args, files] of cases) {
    const native = vffEdit(bytes, args, files);
    assert.equal(native.status, 2, label);
    const page = await pageEdit(bytes, edits, { keepNames: true });
    assert.ok(page.error && page.error.notices.length > 0, label);
    sameOutcome(native, page, label);
  }
});

// `length` bytes in little memory: a MiB doubled as often as needed, each
// Blob made of Blobs sharing their bytes, never one buffer of the whole.
function lazyBytes(length) {
  const unit = 1 << 20;
  let power = new Blob([new Uint8Array(unit).fill(0x41)]);
  const parts = [];
  for (let units = length / unit; units > 0; units = Math.floor(units / 2)) {
    if (units % 2 === 1) parts.push(power);
    if (units > 1) power = new Blob([power, power]);
  }
  return new Blob(parts);
}

// Every refusal's line of vff's messages ends with the page's text for it.
function sameRefusal(native, page, label) {
  assert.equal(native.status, 2, `${label}: ${native.stderr}`);
  const errors = (page.error?.notices || []).filter((n) => n.severity === 'error');
  assert.ok(errors.length > 0, `${label}: the page did not refuse`);
  const lines = native.stderr.trim().split('\n');
  for (const notice of errors) {
    assert.ok(lines.some((line) => line.endsWith(`${notice.source}: error: ${notice.text}`)), `${label}: ${notice.source}: ${notice.text} not in ${native.stderr}`);
  }
}

test('names that extraction writes as one file, and the count and length limits, are refused in vff\'s words', async () => {
  const oneFile = f.folderFile({
    entries: [{ name: 'A.TXT', offset: 128, length: 5 }, { name: 'B.TXT.', offset: 133, length: 5 }],
    data: [{ at: 128, bytes: Buffer.from('alphabravo') }],
  });
  sameRefusal(vffEdit(oneFile, (file) => ['--rename', file, 'A.TXT', 'B.TXT']),
    await pageEdit(oneFile, (edit) => edit.rename('A.TXT', 'B.TXT'), { keepNames: true }), 'a rename onto a one-file name');
  sameRefusal(vffEdit(oneFile, (file, dir) => ['-r', '-U', file, path.join(dir, 'C.TXT.')], { 'C.TXT.': 'x' }),
    await pageEdit(oneFile, (edit) => edit.add('C.TXT.', new Uint8Array(1))), 'an add of a name kelpo writes otherwise');
  // The one that extraction writes as B.TXT is the one B.TXT means: replaced.
  sameOutcome(vffEdit(oneFile, (file, dir) => ['-r', '-U', file, path.join(dir, 'B.TXT')], { 'B.TXT': 'x' }),
    await pageEdit(oneFile, (edit) => edit.add('B.TXT', Buffer.from('x'))), 'an add beside its one-file name');

  const entries = Array.from({ length: 32767 }, (_, i) => ({ name: `M${i}`, offset: 0, length: 0 }));
  const full = f.folderFile({ entries });
  sameRefusal(vffEdit(full, (file, dir) => ['-r', '-U', file, path.join(dir, 'NEW.DAT')], { 'NEW.DAT': 'x' }),
    await pageEdit(full, (edit) => edit.add('NEW.DAT', new Uint8Array(1))), 'a member past 32,767');

  const sample = fs.readFileSync(f.sample);
  const big = 2 ** 31;
  const bigFile = (file, dir) => {
    f.sparseFile(path.join(dir, 'BIG.DAT'), big, []);
    return ['-r', '-U', file, path.join(dir, 'BIG.DAT')];
  };
  const before = process.memoryUsage().rss;
  sameRefusal(vffEdit(sample, bigFile), await pageEdit(sample, (edit) => edit.add('BIG.DAT', lazyBytes(big))), 'a member of 2 GiB');
  sameRefusal(vffEdit(sample, (file, dir) => {
    f.sparseFile(path.join(dir, 'README.TXT'), big, []);
    return ['-r', '-U', file, path.join(dir, 'README.TXT')];
  }), await pageEdit(sample, (edit) => edit.replace('README.TXT', lazyBytes(big))), 'a replacement of 2 GiB');
  assert.ok(process.memoryUsage().rss - before < 2 ** 28, 'the 2 GiB members were held in little memory');
});

// The same edits through libvff's writer, by the Python package beside the
// vff that the tests run: the folder file it leaves, or its refusal.
function libvffEdits(bytes, steps) {
  const dir = editScratch();
  const file = path.join(dir, 'folder.tv1');
  fs.writeFileSync(file, bytes);
  const script = `
import json, sys, vff
steps = json.loads(sys.argv[2])
with vff.open(sys.argv[1]) as folder:
    with folder.edit() as edit:
        for step in steps:
            if step[0] == "add": edit.add(step[1], bytes.fromhex(step[2]))
            elif step[0] == "remove": edit.remove(step[1])
            elif step[0] == "rename": edit.rename(step[1], step[2])
            else: edit.compact()`;
  const env = { ...process.env, PYTHONPATH: path.join(path.dirname(f.vffBinary), 'python'), PYTHONDONTWRITEBYTECODE: '1' };
  const run = spawnSync('python3', ['-c', script, file, JSON.stringify(steps)], { encoding: 'utf8', env });
  const result = { status: run.status === 0 ? 0 : 2, stderr: run.stderr, ...fileDigest(file) };
  fs.rmSync(dir, { recursive: true });
  return result;
}

test('a sequence of edits gives what libvff\'s writer gives for it', async () => {
  for (const [label, bytes] of folderFiles()) {
    const names = listedNames(bytes);
    if (names.length < 2) continue;
    const steps = [['add', 'NEW.TXT', '6e6577'], ['add', names[0], 'ffff00'], ['rename', names[1], 'RENAMED.TXT'],
      ['remove', 'NEW.TXT'], ['add', 'LAST.DAT', ''], ['compact']];
    const native = libvffEdits(bytes, steps);
    const page = await pageEdit(bytes, (edit) => {
      for (const [kind, a, b] of steps) {
        if (kind === 'add') edit.add(a, new Uint8Array(Buffer.from(b, 'hex')));
        else if (kind === 'remove') edit.remove(a);
        else if (kind === 'rename') edit.rename(a, b);
        else edit.compact();
      }
      return edit;
    }, { keepNames: true });
    if (native.status === 2) assert.ok(page.error, `${label}: libvff refused (${native.stderr.trim().split('\n').at(-1)}), the page did not`);
    else sameOutcome(native, page, label);
  }
});

// Names of members vff -d writes, each one no other member's but for case.
function listedNames(bytes) {
  const json = vffJsonOf(bytes);
  return json.members.map((m) => m.name).filter((name, _, all) => /^[A-Za-z0-9._-]+$/.test(name) &&
    all.filter((other) => other.toUpperCase() === name.toUpperCase()).length === 1);
}
