// The page in the installed Chromium, driven by playwright-core: served from
// 127.0.0.1 and opened from file://.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { unzipSync } = require('fflate');
const { launch, launchWithProfile } = require('./browser.js');
const f = require('./fixtures.js');

const artifacts = path.resolve(f.pageDir, '..', 'artifacts');

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

// Any static server does; this one serves the page's directory and nothing else.
function serve(dir) {
  const server = http.createServer((request, response) => {
    const name = path.basename(new URL(request.url, 'http://x').pathname) || 'index.html';
    const file = path.join(dir, name);
    if (!fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': types[path.extname(name)] || 'application/octet-stream' });
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

let browser;
let server;
let origin;

test.before(async () => {
  fs.mkdirSync(artifacts, { recursive: true });
  server = await serve(f.pageDir);
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await launch();
});

test.after(async () => {
  await browser?.close();
  server?.close();
});

// A page whose every request is checked to stay on this machine.
async function openPage(url, viewport) {
  const context = await browser.newContext({ acceptDownloads: true, viewport });
  const page = await context.newPage();
  const elsewhere = [];
  const problems = [];
  page.on('request', (request) => {
    const address = request.url();
    if (!address.startsWith(origin) && !/^(file|blob|data):/.test(address)) elsewhere.push(address);
  });
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') problems.push(message.text()); });
  await page.goto(url);
  return { page, context, elsewhere, problems };
}

async function pick(page, name, buffer) {
  await page.setInputFiles('#file', { name, mimeType: 'application/octet-stream', buffer });
}

async function downloaded(page, click) {
  const [download] = await Promise.all([page.waitForEvent('download'), click()]);
  return { name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path()) };
}

function nativeMember(name) {
  return execFileSync(f.vffBinary, ['-p', '-F', name, f.sample]);
}

test('a folder file picked: the table, both previews, a member and a zip saved', async () => {
  const { page, context, elsewhere, problems } = await openPage(`${origin}/index.html`);
  await pick(page, 'orvimap.tv1', fs.readFileSync(f.sample));
  await page.waitForSelector('#members tbody tr');
  assert.equal(await page.textContent('#summary'), 'orvimap.tv1: 3 members, 388 bytes in a file of 548 bytes');
  const rows = await page.$$eval('#members tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
  assert.deepEqual(rows, [
    ['1', 'README.TXT', '160', '84', ''], ['2', 'MAP01.DAT', '244', '256', ''], ['3', 'TILES.PAL', '500', '48', '']]);
  assert.equal(await page.textContent('#page-shown'), 'Members 1 to 3 of 3');
  assert.equal(await page.isHidden('#next'), true);

  await page.click('text=README.TXT');
  const readme = nativeMember('README.TXT');
  assert.equal(await page.textContent('#preview-bytes'), readme.toString('latin1'));
  await page.check('input[value="hex"]');
  const firstLine = (await page.textContent('#preview-bytes')).split('\n')[0];
  assert.equal(firstLine.slice(0, 57), `00000000  ${[...readme.subarray(0, 16)].map((b) => b.toString(16).padStart(2, '0')).join(' ')}`);

  const one = await downloaded(page, () => page.click('#save-one'));
  assert.equal(one.name, 'README.TXT');
  assert.equal(f.sha256(one.bytes), f.sha256(readme));

  const zip = await downloaded(page, () => page.click('#save-all'));
  assert.equal(zip.name, 'orvimap.zip');
  const members = unzipSync(zip.bytes);
  assert.deepEqual(Object.keys(members), ['README.TXT', 'MAP01.DAT', 'TILES.PAL']);
  for (const [name, bytes] of Object.entries(members)) assert.equal(f.sha256(bytes), f.sha256(nativeMember(name)), name);

  await page.screenshot({ path: path.join(artifacts, 'page-desktop.png'), fullPage: true });
  assert.deepEqual(elsewhere, []);
  assert.deepEqual(problems, []);
  await context.close();
});

test('Save all of members that share more than the file holds is refused, then saved when told to go on', async () => {
  const { page, context, problems } = await openPage(`${origin}/index.html`);
  const entries = Array.from({ length: 4 }, (_, i) => ({ name: `S${i}.DAT`, offset: 192, length: 100 }));
  await pick(page, 'shared.tv1', f.folderFile({ entries, data: [{ at: 192, bytes: Buffer.alloc(100, 0x53) }] }));
  await page.waitForSelector('#members tbody tr');
  await page.click('#save-all');
  assert.equal(await page.textContent('#limits'), 'Not saved: its members share data: 300 bytes would be written more than once, ' +
    'more than the folder file\'s own 292 bytes. Tick "Save all even so" to go on anyway.');
  await page.focus('#allow-overlap');
  await page.keyboard.press('Space');
  const zip = await downloaded(page, () => page.click('#save-all'));
  assert.deepEqual(Object.keys(unzipSync(zip.bytes)), entries.map((entry) => entry.name));
  assert.equal(await page.isHidden('#limits'), true);
  assert.deepEqual(problems, []);
  await context.close();
});

test('files that are not folder files, or cut short, get a clear message; one dropped opens', async () => {
  const { page, context } = await openPage(`${origin}/index.html`);
  const cut = f.folderFile({ entries: [{ name: 'A', offset: 0, length: 0 }], count: 5 });
  const cases = [
    ['notes.txt', Buffer.from('just some text\n'), 'notes.txt: not a folder file: it does not begin with "Velkrune File Folder"'],
    ['cut.tv1', cut, 'cut.tv1: the directory of 5 entries runs past the end of the file (it ends at 224, the file at 96): 4 entries outside it'],
  ];
  for (const [name, bytes, message] of cases) {
    await pick(page, name, bytes);
    await page.waitForSelector('#message:not([hidden])');
    assert.equal(await page.textContent('#message'), message);
    assert.equal(await page.isHidden('#folder'), true);
  }
  // A folder file dropped on the page then opens, and the message goes.
  const drop = await page.evaluateHandle((bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], 'dropped.tv1'));
    return transfer;
  }, [...fs.readFileSync(f.sample)]);
  await page.dispatchEvent('body', 'drop', { dataTransfer: drop });
  await page.waitForSelector('#folder:not([hidden])');
  assert.match(await page.textContent('#summary'), /^dropped\.tv1: 3 members/);
  assert.equal(await page.isHidden('#message'), true);
  await context.close();
});

test('a thousand members at a time', async () => {
  const { page, context } = await openPage(`${origin}/index.html`);
  const entries = Array.from({ length: 1001 }, (_, i) => ({ name: `M${i + 1}`, offset: 0, length: 0 }));
  await pick(page, 'many.tv1', f.folderFile({ entries }));
  await page.waitForSelector('#members tbody tr');
  const shown = async () => [await page.textContent('#page-shown'), await page.$$eval('#members tbody tr', (rows) => rows.length)];
  assert.deepEqual(await shown(), ['Members 1 to 1,000 of 1,001', 1000]);
  assert.equal(await page.isDisabled('#previous'), true);
  await page.click('#next');
  assert.deepEqual(await shown(), ['Members 1,001 to 1,001 of 1,001', 1]);
  assert.equal(await page.isDisabled('#next'), true);
  await page.click('text=M1001');
  assert.equal(await page.textContent('#preview-title'), '1001. M1001');
  await context.close();
});

test('with the keyboard alone, from file://, at a phone\'s width', async () => {
  const { page, context, problems } = await openPage(`file://${path.join(f.pageDir, 'index.html')}`, { width: 390, height: 844 });
  const odd = f.folderFile({
    entries: [{ name: 'CON.TXT', offset: 160, length: 3 }, { name: 'A/B', offset: 163, length: 1 },
      { name: 'LONGNAME.TEXT', offset: 0, length: 2000 }],
    data: [{ at: 160, bytes: Buffer.from('hi\n!') }],
  });
  await pick(page, 'odd.tv1', odd);
  await page.waitForSelector('#members tbody tr');
  // Tab from the top reaches the file chooser, saving all, the changes'
  // tools, the filter, the headings that sort (but the offset's, not shown
  // at this width), then the first member's name.
  const focused = [];
  for (let i = 0; i < 10; i++) {
    await page.keyboard.press('Tab');
    focused.push(await page.evaluate(() => document.activeElement.id || document.activeElement.textContent));
  }
  assert.deepEqual(focused, ['file', 'save-all', 'add-files', 'compact', 'keep-names', 'filter', '#', 'Name', 'Length', 'CON.TXT']);
  await page.keyboard.press('Enter');
  await page.waitForSelector('#preview:not([hidden])');
  assert.equal(await page.textContent('#preview-bytes'), 'hi\n');
  assert.equal(await page.textContent('#preview-note'), '3 bytes from offset 160.');
  // vff -d writes no file for a refused name, so there is none to save.
  await page.click('text=A/B');
  assert.equal(await page.isDisabled('#save-one'), true);
  await page.click('text=CON.TXT');
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(width <= 390, `the page is ${width} pixels wide`);
  const shot = path.join(artifacts, 'page-phone.png');
  await page.screenshot({ path: shot, fullPage: true });
  console.log(`screenshots: ${shot} and page-desktop.png beside it`);
  assert.deepEqual(problems, []);
  await context.close();
});

// The names a zip of an object's keys loses or mangles, each a member of
// its own.
test('Save all keeps every name, __proto__ and the names of an object\'s own properties among them', async () => {
  const { page, context, problems } = await openPage(`${origin}/index.html`);
  const names = ['__proto__', 'constructor', 'toString', '0', 'valueOf', 'isPrototypeO'];
  const entries = names.map((name, i) => ({ name, offset: 400 + i, length: 1 }));
  await pick(page, 'names.tv1', f.folderFile({ entries, data: [{ at: 400, bytes: Buffer.from('ABCDEF') }] }));
  await page.waitForSelector('#members tbody tr');
  const zip = await downloaded(page, () => page.click('#save-all'));
  const file = path.join(f.scratch(), zip.name);
  fs.writeFileSync(file, zip.bytes);
  assert.deepEqual(f.zipEntries(file), names.map((name, i) => [name, 1, f.sha256(Buffer.from('ABCDEF'[i]))]));
  assert.deepEqual(problems, []);
  await context.close();
});

// The largest Uint8Array the page makes by length, from before it loads.
function countArrays(page) {
  return page.addInitScript(() => {
    const Original = Uint8Array;
    window.largestArray = 0;
    window.Uint8Array = class extends Original {
      constructor(...args) {
        if (typeof args[0] === 'number') window.largestArray = Math.max(window.largestArray, args[0]);
        super(...args);
      }
    };
  });
}

// 96 bytes whose one member runs 2 GiB past the end, as zeros.
const farMember = { name: 'FAR.DAT', offset: 96, length: 2147483646 - 96 + 1 };

test('a preview reads only what it shows, of a member 2 GiB past the end of its file', async () => {
  const { page, context, problems } = await openPage(`${origin}/index.html`);
  await countArrays(page);
  await page.reload();
  await pick(page, 'far.tv1', f.folderFile({ entries: [farMember] }));
  await page.click('text=FAR.DAT');
  await page.waitForFunction(() => document.getElementById('preview-note').textContent !== '');
  assert.equal(await page.textContent('#preview-note'), 'The first 65,536 bytes of 2,147,483,551 bytes from offset 96.');
  const largest = await page.evaluate(() => window.largestArray);
  assert.ok(largest <= 8 << 20, `the page made an array of ${largest} bytes`);
  assert.equal((await page.textContent('#preview-bytes')).split('\n')[0], `00000000  ${'00 '.repeat(15)}00  ${'.'.repeat(16)}`);
  assert.deepEqual(problems, []);
  await context.close();
});

// A folder file of 2 GiB of members within vff's limits: a small one and
// one of zeros but for its first bytes.
const large = {
  bytes: f.folderFile({ entries: [{ name: 'HEAD.TXT', offset: 128, length: 5 }, { name: 'FAR.DAT', offset: 128, length: 2147483646 - 128 + 1 }],
    data: [{ at: 128, bytes: Buffer.from('head\n') }] }),
  entries() {
    const far = 2147483646 - 128 + 1;
    const digest = crypto.createHash('sha256').update(Buffer.from('head\n'));
    const zeros = Buffer.alloc(1 << 24);
    for (let left = far - 5; left > 0; left -= zeros.length) digest.update(left >= zeros.length ? zeros : zeros.subarray(0, left));
    return [['HEAD.TXT', 5, f.sha256(Buffer.from('head\n'))], ['FAR.DAT', far, digest.digest('hex')]];
  },
  saved: 'Saved large.zip: 2 members, 2,147,483,524 bytes',
};

async function saveLarge(page) {
  await pick(page, 'large.tv1', large.bytes);
  await page.waitForSelector('#members tbody tr');
  await page.click('#save-all');
  await page.waitForFunction(() => /^Saved|^Not saved/.test(document.getElementById('progress').textContent +
    document.getElementById('limits').textContent), null, { timeout: 240000 });
}

test('Save all of 2 GiB within vff\'s limits is written to the file picked as it is made', async () => {
  const profile = f.scratch();
  const context = await launchWithProfile(profile, { acceptDownloads: true });
  try {
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(error.message));
    // The picker hands out a file of the page's own storage, written as a
    // picked one is.
    await page.addInitScript(() => {
      window.showSaveFilePicker = async ({ suggestedName }) => {
        window.picked = suggestedName;
        return (await navigator.storage.getDirectory()).getFileHandle(suggestedName, { create: true });
      };
    });
    await page.goto(`${origin}/index.html`);
    await saveLarge(page);
    assert.equal(await page.textContent('#progress'), large.saved);
    assert.equal(await page.evaluate(() => window.picked), 'large.zip');
    const zip = await Promise.all([page.waitForEvent('download'), page.evaluate(async () => {
      const file = await (await (await navigator.storage.getDirectory()).getFileHandle('large.zip')).getFile();
      const link = Object.assign(document.createElement('a'), { href: URL.createObjectURL(file), download: 'large.zip' });
      document.body.append(link);
      link.click();
    })]).then(([download]) => download.path());
    assert.deepEqual(f.zipEntries(zip), large.entries());
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
});

test('Save all of 2 GiB without a picker is a download whole, or refused with the figures, never a tab out of memory', async () => {
  const { page, context, problems } = await openPage(`${origin}/index.html`);
  await page.addInitScript(() => { delete window.showSaveFilePicker; });
  await page.reload();
  const download = page.waitForEvent('download', { timeout: 240000 }).catch(() => null);
  await saveLarge(page);
  const refusal = await page.textContent('#limits');
  if (refusal === '') {
    assert.equal(await page.textContent('#progress'), large.saved);
    assert.deepEqual(f.zipEntries(await (await download).path()), large.entries());
  } else {
    assert.match(refusal, /^Not saved: this browser held only [0-9,]+ bytes of the 2,147,483,524 bytes to save, and has no way to save to a file as it goes$/);
    assert.equal(await page.isVisible('#limits'), true);
  }
  assert.deepEqual(problems, []);
  await context.close();
});

test('a file over 2 GiB is read in slices: a folder file lists and previews, any other gets vff\'s message', async () => {
  const { page, context, problems } = await openPage(`${origin}/index.html`);
  const dir = f.scratch();
  const size = 3 * 2 ** 30;
  const at = 2147483000;
  const head = f.folderFile({ entries: [{ name: 'DEEP.TXT', offset: at, length: 12 }], length: 96 });
  const folder = f.sparseFile(path.join(dir, 'huge.tv1'), size, [{ at: 0, bytes: head }, { at, bytes: Buffer.from('deep inside\n') }]);
  const other = f.sparseFile(path.join(dir, 'huge.bin'), size, []);
  try {
    await page.setInputFiles('#file', folder);
    await page.waitForSelector('#members tbody tr');
    assert.equal(await page.textContent('#summary'), 'huge.tv1: 1 member, 12 bytes in a file of 3,221,225,472 bytes');
    await page.click('text=DEEP.TXT');
    await page.waitForFunction(() => document.getElementById('preview-bytes').textContent !== '');
    assert.equal(await page.textContent('#preview-bytes'), 'deep inside\n');
    await page.setInputFiles('#file', other);
    await page.waitForSelector('#message:not([hidden])');
    assert.equal(await page.textContent('#message'), 'huge.bin: not a folder file: it does not begin with "Velkrune File Folder"');
  } finally {
    fs.rmSync(dir, { recursive: true });
  }
  assert.deepEqual(problems, []);
  await context.close();
});

// Where the viewer is, against what is on screen.
function previewPlace(page) {
  return page.evaluate(() => {
    const box = document.getElementById('preview').getBoundingClientRect();
    return { top: Math.round(box.top), bottom: Math.round(box.bottom), height: window.innerHeight };
  });
}

test('the viewer of row 901 of 2,500 is in view, beside the table on a wide screen', async () => {
  const entries = Array.from({ length: 2500 }, (_, i) => ({ name: `M${i + 1}.DAT`, offset: 0, length: 0 }));
  const many = f.folderFile({ entries });
  for (const [viewport, beside] of [[{ width: 1280, height: 800 }, true], [{ width: 390, height: 844 }, false]]) {
    const { page, context, problems } = await openPage(`${origin}/index.html`, viewport);
    await pick(page, 'many.tv1', many);
    await page.click('text=M901.DAT');
    await page.waitForSelector('#preview:not([hidden])');
    await page.waitForTimeout(300);  // a smooth scroll, if any, has ended
    const place = await previewPlace(page);
    assert.ok(place.top >= 0 && place.top < place.height, `${viewport.width}: the viewer is at ${JSON.stringify(place)}`);
    const [table, preview] = await Promise.all(['#members', '#preview'].map((s) => page.$eval(s, (e) => e.getBoundingClientRect().left)));
    assert.equal(preview > table, beside, `${viewport.width}: the table at ${table}, the viewer at ${preview}`);
    await page.screenshot({ path: path.join(artifacts, `page-row-901-${viewport.width}.png`) });
    assert.deepEqual(problems, []);
    await context.close();
  }
});

test('a member whose bytes are not text opens as hex; one that is, as text', async () => {
  const { page, context } = await openPage(`${origin}/index.html`);
  await pick(page, 'orvimap.tv1', fs.readFileSync(f.sample));
  for (const [name, view] of [['MAP01.DAT', 'hex'], ['README.TXT', 'text'], ['TILES.PAL', 'hex']]) {
    await page.click(`text=${name}`);
    await page.waitForFunction((n) => document.getElementById('preview-title').textContent.endsWith(n) &&
      document.getElementById('preview-bytes').textContent !== '', name);
    assert.equal(await page.$eval('input[name="view"]:checked', (input) => input.value), view, name);
    const bytes = nativeMember(name);
    const first = (await page.textContent('#preview-bytes')).split('\n')[0];
    assert.equal(first, view === 'hex' ? `00000000  ${[...bytes.subarray(0, 16)].map((b) => b.toString(16).padStart(2, '0')).join(' ')}  ${
      [...bytes.subarray(0, 16)].map((b) => (b >= 32 && b < 127 ? String.fromCharCode(b) : '.')).join('')}`
      : bytes.toString('latin1').split('\n')[0], name);
  }
  await context.close();
});

test('the filter takes vff -F\'s patterns; the headings sort, by keyboard too', async () => {
  const { page, context, problems } = await openPage(`${origin}/index.html`);
  const entries = [['README.TXT', 30], ['MAP01.DAT', 10], ['map02.dat', 40], ['TILES.PAL', 20], ['A B  ', 5], ['[X].TXT', 1]]
    .map(([name, length]) => ({ name, offset: 400, length }));
  await pick(page, 'some.tv1', f.folderFile({ entries, data: [{ at: 400, bytes: Buffer.alloc(40) }] }));
  await page.waitForSelector('#members tbody tr');
  const names = () => page.$$eval('#members tbody button.name', (buttons) => buttons.map((b) => b.textContent));
  const cases = [
    ['*.dat', ['MAP01.DAT', 'map02.dat'], 'Members 1 to 2 of 2 matching, of 6'],
    ['[!m]*', ['README.TXT', 'TILES.PAL', 'A B  ', '[X].TXT'], 'Members 1 to 4 of 4 matching, of 6'],
    ['map0?.*', ['MAP01.DAT', 'map02.dat'], 'Members 1 to 2 of 2 matching, of 6'],
    ['a b', ['A B  '], 'Members 1 to 1 of 1 matching, of 6'],
    ['[[]x]*', ['[X].TXT'], 'Members 1 to 1 of 1 matching, of 6'],
    ['*.EXE', [], 'No member matches *.EXE'],
    ['', entries.map((e) => e.name), 'Members 1 to 6 of 6'],
  ];
  for (const [pattern, expected, shown] of cases) {
    await page.fill('#filter', pattern);
    assert.deepEqual(await names(), expected, pattern);
    assert.equal(await page.textContent('#page-shown'), shown, pattern);
  }
  // The length heading by keyboard: up, then down; then the name's.
  await page.focus('th button[data-key="length"]');
  await page.keyboard.press('Enter');
  assert.deepEqual(await names(), ['[X].TXT', 'A B  ', 'MAP01.DAT', 'TILES.PAL', 'README.TXT', 'map02.dat']);
  assert.equal(await page.getAttribute('th:has(button[data-key="length"])', 'aria-sort'), 'ascending');
  await page.keyboard.press('Space');
  assert.deepEqual(await names(), ['map02.dat', 'README.TXT', 'TILES.PAL', 'MAP01.DAT', 'A B  ', '[X].TXT']);
  assert.equal(await page.getAttribute('th:has(button[data-key="length"])', 'aria-sort'), 'descending');
  assert.equal(await page.getAttribute('th:has(button[data-key="number"])', 'aria-sort'), null);
  await page.click('th button[data-key="name"]');
  assert.deepEqual(await names(), ['A B  ', 'MAP01.DAT', 'README.TXT', 'TILES.PAL', '[X].TXT', 'map02.dat']);
  // Sorted and filtered at once.
  await page.fill('#filter', '*.txt');
  assert.deepEqual(await names(), ['README.TXT', '[X].TXT']);
  assert.deepEqual(problems, []);
  await context.close();
});

// vff's edits of a copy of the sample, one run each: the folder file left.
function vffEdits(steps) {
  const dir = f.scratch();
  const folder = path.join(dir, 'orvimap.tv1');
  fs.copyFileSync(f.sample, folder);
  for (const step of steps) {
    for (const [name, bytes] of Object.entries(step.files || {})) fs.writeFileSync(path.join(dir, name), bytes);
    execFileSync(f.vffBinary, step.args(folder, dir), { stdio: 'ignore' });
  }
  return folder;
}

function tableNames(page) {
  return page.$$eval('#members tbody tr', (rows) => rows.map((row) =>
    `${row.cells[1].textContent} ${row.cells[3].textContent}${row.classList.contains('changed') ? ' changed' : ''}`));
}

async function dropOn(page, selector, files) {
  const transfer = await page.evaluateHandle((given) => {
    const data = new DataTransfer();
    for (const [name, bytes] of given) data.items.add(new File([new Uint8Array(bytes)], name));
    return data;
  }, files.map(([name, bytes]) => [name, [...bytes]]));
  await page.dispatchEvent(selector, 'drop', { dataTransfer: transfer });
}

test('replace by drop, add, rename, delete, compact, undo and save: the saved file is what vff\'s edits make', async () => {
  const { page, context, elsewhere, problems } = await openPage(`${origin}/index.html`);
  await pick(page, 'orvimap.tv1', fs.readFileSync(f.sample));
  await page.waitForSelector('#members tbody tr');
  const map = Buffer.from('a new map\n');
  await dropOn(page, '#member-2', [['map.txt', map]]);
  await page.waitForSelector('#member-2.changed');
  await page.setInputFiles('#add-files', { name: 'extra.dat', mimeType: 'application/octet-stream', buffer: Buffer.from('extra') });
  await page.waitForFunction(() => document.querySelectorAll('#members tbody tr').length === 4);
  assert.deepEqual(await tableNames(page), ['README.TXT 84', 'MAP01.DAT 10 changed', 'TILES.PAL 48', 'EXTRA.DAT 5 changed']);
  // A rename by keyboard alone: the member chosen, its new name typed.
  await page.focus('#member-1 button.name');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#preview:not([hidden])');
  await page.focus('#new-name');
  await page.keyboard.type('notes.txt');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('#member-1 button.name').textContent === 'NOTES.TXT');
  await page.click('text=TILES.PAL');
  await page.focus('#delete');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelectorAll('#members tbody tr').length === 3);
  await page.click('#compact');
  await page.waitForFunction(() => document.querySelectorAll('#changes li').length === 5);
  // One change too many, undone.
  await page.click('text=EXTRA.DAT');
  await page.click('#delete');
  await page.waitForFunction(() => document.querySelectorAll('#members tbody tr').length === 2);
  await page.click('#undo');
  await page.waitForFunction(() => document.querySelectorAll('#members tbody tr').length === 3);
  assert.deepEqual(await page.$$eval('#changes li', (items) => items.map((item) => item.textContent)), [
    'Replace MAP01.DAT with map.txt (10 bytes)', 'Add extra.dat (5 bytes)', 'Rename README.TXT to notes.txt', 'Delete TILES.PAL', 'Compact']);
  await page.screenshot({ path: path.join(artifacts, 'page-edited-desktop.png'), fullPage: true });
  const saved = await downloaded(page, () => page.click('#save-folder'));
  assert.equal(saved.name, 'orvimap.tv1');
  const expected = vffEdits([
    { files: { 'MAP01.DAT': map }, args: (folder, dir) => ['-r', folder, path.join(dir, 'MAP01.DAT')] },
    { files: { 'extra.dat': 'extra' }, args: (folder, dir) => ['-r', '-U', folder, path.join(dir, 'extra.dat')] },
    { args: (folder) => ['--rename', folder, 'README.TXT', 'NOTES.TXT'] },
    { args: (folder) => ['--delete', folder, 'TILES.PAL'] },
    { args: (folder) => ['--compact', folder] },
  ]);
  const file = path.join(f.scratch(), 'orvimap.tv1');
  fs.writeFileSync(file, saved.bytes);
  const json = (name) => ({ ...f.vffJson(name), name: undefined });
  assert.deepEqual(json(file), json(expected));
  const tested = (name) => execFileSync(f.vffBinary, ['-t', name], { cwd: path.dirname(name), encoding: 'utf8' }).replace(name, 'FOLDER');
  assert.equal(tested(file), tested(expected));
  assert.ok(f.vffPipe(file).equals(f.vffPipe(expected)));
  // Saved: nothing left to undo, and the table as saved.
  assert.equal(await page.isDisabled('#undo'), true);
  assert.equal(await page.isDisabled('#save-folder'), true);
  assert.deepEqual(await tableNames(page), ['NOTES.TXT 84', 'MAP01.DAT 10', 'EXTRA.DAT 5']);
  assert.deepEqual(elsewhere, []);
  assert.deepEqual(problems, []);
  await context.close();
});

test('a refused change is shown beside its row in vff\'s words, and nothing is saved while it stands', async () => {
  const { page, context, problems } = await openPage(`file://${path.join(f.pageDir, 'index.html')}`, { width: 390, height: 844 });
  await pick(page, 'orvimap.tv1', fs.readFileSync(f.sample));
  await page.waitForSelector('#members tbody tr');
  await page.click('text=README.TXT');
  await page.fill('#new-name', 'MAP01.DAT');
  await page.click('#rename');
  await page.waitForSelector('#changes li .refusal');
  const native = spawnSync(f.vffBinary, ['--rename', vffEdits([]), 'README.TXT', 'MAP01.DAT'], { encoding: 'utf8' });
  assert.equal(native.status, 2);
  // Beside the row of the name it is about, and beside the change.
  const said = await page.textContent('#member-2 .refusal');
  const text = said.replace(/^not saved: /, '');
  assert.ok(said.startsWith('not saved: ') && native.stderr.includes(`MAP01.DAT: error: ${text}`), `${said} is not in ${native.stderr}`);
  assert.equal(await page.textContent('#changes li'), `Rename README.TXT to MAP01.DAT — not saved: ${text}`);
  assert.equal(await page.isDisabled('#save-folder'), true);
  assert.deepEqual(await tableNames(page), ['README.TXT 84', 'MAP01.DAT 256', 'TILES.PAL 48']);
  await page.screenshot({ path: path.join(artifacts, 'page-refused-phone.png'), fullPage: true });
  // Undone by keyboard, the refusal goes.
  await page.focus('#undo');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelectorAll('.refusal').length === 0);
  assert.equal(await page.isDisabled('#save-folder'), true);
  assert.deepEqual(problems, []);
  await context.close();
});
