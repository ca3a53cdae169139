// The page in the installed Chromium, driven by playwright-core: served from
// 127.0.0.1 and opened from file://.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { unzipSync } = require('fflate');
const { launch } = require('./browser.js');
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
  // Tab from the top reaches the file chooser, saving all, the filter, the
  // headings that sort (but the offset's, not shown at this width), then
  // the first member's name.
  const focused = [];
  for (let i = 0; i < 7; i++) {
    await page.keyboard.press('Tab');
    focused.push(await page.evaluate(() => document.activeElement.id || document.activeElement.textContent));
  }
  assert.deepEqual(focused, ['file', 'save-all', 'filter', '#', 'Name', 'Length', 'CON.TXT']);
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
