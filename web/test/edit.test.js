// Edits through the module against the native vff: each single edit's
// commit() gives the bytes vff writes for it, and each refusal is vff's.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const f = require('./fixtures.js');
const vff = require(path.join(f.pageDir, 'folder.js'));

const library = vff.load();

// vff run on a copy of `bytes`: its status, its messages and the file left.
function vffEdit(bytes, args, files = {}) {
  const dir = f.scratch();
  const folder = path.join(dir, 'folder.tv1');
  fs.writeFileSync(folder, bytes);
  for (const [name, content] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), content);
  const run = spawnSync(f.vffBinary, args(folder, dir), { encoding: 'utf8' });
  const result = { status: run.status, stderr: run.stderr, bytes: fs.readFileSync(folder) };
  fs.rmSync(dir, { recursive: true });
  return result;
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
    return { bytes: Buffer.from(await (await edit.commit()).arrayBuffer()) };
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
  assert.ok(page.bytes.equals(native.bytes), `${label}: the bytes differ`);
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
  const json = f.vffJson(writeTemp(bytes));
  const member = json.members.find((m) => m.name === name);
  return { refused: member.problems.some((p) => p.severity === 'error') };
}

function writeTemp(bytes) {
  const file = path.join(f.scratch(), 'folder.tv1');
  fs.writeFileSync(file, bytes);
  return file;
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
