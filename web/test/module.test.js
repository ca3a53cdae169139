// The module against the native vff: the same listing, the same bytes, the
// same files.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const f = require('./fixtures.js');
const vff = require(path.join(f.pageDir, 'folder.js'));

const library = vff.load();

function listing(folder) {
  return folder.members.map((m) => ({
    number: m.number, name: m.name, offset: m.offset, length: m.length, past_end: m.pastEnd, problems: m.problems,
  }));
}

function nativeListing(json) {
  return json.members.map(({ number, name, offset, length, past_end, problems }) =>
    ({ number, name, offset, length, past_end, problems }));
}

// The sample and random folder files, each written where vff reads it.
function cases() {
  const dir = f.scratch();
  const files = [f.sample];
  for (let seed = 1; seed <= 40; seed++) {
    const file = path.join(dir, `random-${seed}.tv1`);
    fs.writeFileSync(file, f.randomFolderFile(seed));
    files.push(file);
  }
  return files;
}

test('listing and member bytes equal vff -l --json and vff -p', async () => {
  const lib = await library;
  for (const file of cases()) {
    const folder = await lib.open(new Uint8Array(fs.readFileSync(file)));
    const json = f.vffJson(file);
    assert.deepEqual(listing(folder), nativeListing(json), file);
    assert.deepEqual(folder.problems, json.problems, file);
    assert.equal(folder.length, json.length, file);
    const written = await Promise.all(folder.members.filter((m) => m.fileName !== null).map((m) => m.read()));
    assert.ok(Buffer.concat(written).equals(f.vffPipe(file)), file);
    folder.close();
  }
});

test('file names are those vff -d writes, the later of a name kept', async () => {
  const lib = await library;
  for (const file of cases()) {
    const folder = await lib.open(new Uint8Array(fs.readFileSync(file)));
    const expected = new Map();
    for (const m of folder.members) if (m.fileName !== null) expected.set(m.fileName, f.sha256(await m.read()));
    const out = f.scratch();
    try {
      execFileSync(f.vffBinary, ['-q', '-d', out, file], { stdio: 'ignore' });
    } catch {
      // Members it refuses make the status 2; the others are written.
    }
    const actual = new Map(fs.readdirSync(out).map((name) => [name, f.sha256(fs.readFileSync(path.join(out, name)))]));
    assert.deepEqual(new Map([...actual].sort()), new Map([...expected].sort()), file);
    for (const [name, digest] of actual) assert.equal(f.sha256(await folder.read(name)), digest, `${file}: ${name}`);
    fs.rmSync(out, { recursive: true });
    folder.close();
  }
});

test('read(name) gives what vff -d leaves in the file of that name', async () => {
  const lib = await library;
  const folder = await lib.open(f.folderFile({
    entries: [{ name: 'DUP.DAT', offset: 192, length: 1 }, { name: 'dup.dat', offset: 193, length: 1 },
      { name: 'X.DAT', offset: 194, length: 1 }, { name: 'X.DAT', offset: 2147483646, length: 2 }],
    data: [{ at: 192, bytes: [1, 2, 3] }],
  }));
  assert.deepEqual([...await folder.read('DUP.DAT')], [1]);
  assert.deepEqual([...await folder.read('dup.dat')], [2]);
  assert.deepEqual([...await folder.read('X.DAT')], [3]);
  await assert.rejects(folder.read('Dup.dat'), { name: 'VffError', code: 5 });
  folder.close();
});

test('files that are not folder files, or cut short, are refused with what is wrong', async () => {
  const lib = await library;
  const cut = f.folderFile({ entries: [{ name: 'A', offset: 0, length: 0 }], count: 5 });
  const refusals = [
    [new Uint8Array(0), 3, /^not a folder file: it does not begin with "Velkrune File Folder"$/],
    [new TextEncoder().encode('PK\u0003\u0004 a zip file'), 3, /^not a folder file/],
    [cut, 4, /^the directory of 5 entries runs past the end of the file \(it ends at 224, the file at 96\)/],
  ];
  for (const [bytes, code, message] of refusals) {
    await assert.rejects(lib.open(bytes), (error) => error.code === code && message.test(error.message));
  }
});

test('a member with a byte past the offset bound is not read', async () => {
  const lib = await library;
  const folder = await lib.open(f.folderFile({ entries: [{ name: 'FAR', offset: 2147483646, length: 2 }] }));
  assert.equal(folder.members[0].fileName, null);
  await assert.rejects(folder.members[0].read(), { code: 6 });
});

// Members that share data past the folder file's length, and members whose
// zeros past the end pass 2 GiB: the limits, in vff -d's words.
function hostileFolderFiles() {
  const data = { at: 400, bytes: Buffer.alloc(100, 0x41) };  // past a directory of ten
  const sharing = Array.from({ length: 8 }, (_, i) => ({ name: `S${i}`, offset: 400, length: 100 }));
  const far = 2147483647 - 500;  // within the offset bound
  const tail = { at: 400, bytes: Buffer.alloc(1) };
  const past = [{ name: 'Z1', offset: 400, length: far }, { name: 'Z2', offset: 400, length: far }];
  return [
    f.folderFile({ entries: sharing, data: [data] }),
    f.folderFile({ entries: past, data: [tail] }),
    f.folderFile({ entries: [...sharing, ...past], data: [data] }),
  ];
}

function vffRefusal(file) {
  try {
    execFileSync(f.vffBinary, ['-d', f.scratch(), file], { stdio: ['ignore', 'ignore', 'pipe'] });
  } catch (error) {
    return error.stderr.toString().split('\n').filter((line) => line.endsWith(' (--allow-overlap goes on anyway)'));
  }
  return [];
}

test('saving all is held to vff -d\'s output limits, with its figures', async () => {
  const lib = await library;
  const dir = f.scratch();
  for (const [i, bytes] of hostileFolderFiles().entries()) {
    const file = path.join(dir, `hostile-${i}.tv1`);
    fs.writeFileSync(file, bytes);
    const folder = await lib.open(new Uint8Array(bytes));
    const refusal = vffRefusal(file);
    assert.ok(folder.limits.length > 0, file);
    assert.equal(refusal.length, folder.limits.length, file);
    folder.limits.forEach((cause, j) => assert.ok(refusal[j].endsWith(`: ${cause} (--allow-overlap goes on anyway)`), refusal[j]));
    folder.close();
  }
  const within = await lib.open(new Uint8Array(fs.readFileSync(f.sample)));
  assert.deepEqual(within.limits, []);
});

// vff's output, whatever its status: a pattern that matches nothing is a
// warning.
function listed(args) {
  try {
    return execFileSync(f.vffBinary, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch (error) {
    return error.stdout;
  }
}

test('the filter chooses the members vff -l -F does', async () => {
  const lib = await library;
  const patterns = ['*', '*.TXT', 'readme.*', '?', '[a-c]*', '[!a]*', 'A B', '[', '*[*', 'CON', '*.', 'é*'];
  for (const file of cases()) {
    const folder = await lib.open(new Uint8Array(fs.readFileSync(file)));
    for (const pattern of patterns) {
      const json = JSON.parse(listed(['-l', '--json', '-F', pattern, file]));
      assert.deepEqual(folder.filter(pattern).map((m) => m.number), json.members.map((m) => m.number), `${file} ${pattern}`);
    }
    folder.close();
  }
});

// A file of 20 MiB whose members cross the slices it is read in.
function acrossSlices() {
  const random = (() => { let x = 7; return () => (x = (x * 1103515245 + 12345) >>> 0) >>> 24; })();
  const data = Uint8Array.from({ length: 20 << 20 }, random);
  const mib = 1 << 20;
  const entries = [
    { name: 'WHOLE.DAT', offset: 1024, length: (20 << 20) - 1024 },
    { name: 'EDGE.DAT', offset: 8 * mib - 3, length: 6 },
    { name: 'TWO.DAT', offset: 7 * mib, length: 10 * mib },
    { name: 'PAST.DAT', offset: 20 * mib - 10, length: 100 },
  ];
  return f.folderFile({ entries, data: [{ at: 1024, bytes: data.subarray(1024) }] });
}

test('a Blob is read in slices, to the same listing and bytes as bytes at hand', async () => {
  const lib = await library;
  const dir = f.scratch();
  const files = [...cases(), path.join(dir, 'slices.tv1')];
  fs.writeFileSync(files.at(-1), acrossSlices());
  for (const file of files) {
    const bytes = fs.readFileSync(file);
    const folder = await lib.open(new Blob([bytes]));
    const json = f.vffJson(file);
    assert.deepEqual(listing(folder), nativeListing(json), file);
    const written = [];
    for (const m of folder.members.filter((member) => member.fileName !== null)) written.push(await m.read());
    assert.ok(Buffer.concat(written).equals(f.vffPipe(file)), file);
    folder.close();
  }
  // A cut directory and a file that is no folder file, as from bytes.
  const cut = f.folderFile({ entries: [{ name: 'A', offset: 0, length: 0 }], count: 5 });
  await assert.rejects(lib.open(new Blob([cut])), { code: 4 });
  await assert.rejects(lib.open(new Blob(['PK'])), { code: 3 });
  fs.rmSync(dir, { recursive: true });
});

test('a folder file of 3 GiB on disk lists and reads, a Blob of the file', async () => {
  const lib = await library;
  const dir = f.scratch();
  const at = 2147483000;
  const head = f.folderFile({ entries: [{ name: 'DEEP.TXT', offset: at, length: 12 }, { name: 'TOP.TXT', offset: 128, length: 3 }],
    data: [{ at: 128, bytes: Buffer.from('top') }], length: 131 });
  const file = f.sparseFile(path.join(dir, 'huge.tv1'), 3 * 2 ** 30, [{ at: 0, bytes: head }, { at, bytes: Buffer.from('deep inside\n') }]);
  try {
    const folder = await lib.open(await fs.openAsBlob(file));
    assert.deepEqual(listing(folder), nativeListing(f.vffJson(file)));
    assert.equal(folder.length, 3 * 2 ** 30);
    assert.equal(Buffer.from(await folder.read('DEEP.TXT')).toString(), 'deep inside\n');
    assert.equal(Buffer.from(await folder.read('TOP.TXT')).toString(), 'top');
    folder.close();
  } finally {
    fs.rmSync(dir, { recursive: true });
  }
});

test('bytes read as text but for control bytes other than layout ones', async () => {
  const lib = await library;
  const cases = [['', true], ['two\r\nlines\tand a tab\f\x1a', true], ['\xc9\xcd\xbb\xb0', true], ['\x00', false], ['\x1b[0m', false]];
  for (const [text, expected] of cases) assert.equal(lib.readsAsText(Buffer.from(text, 'latin1')), expected, JSON.stringify(text));
});
