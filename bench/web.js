// The web page's share of bench/web.py: seconds of each run, as JSON, of
// opening and listing SMALL, of reading every member of BIG, and of
// replacing its MEMBER and saving it (under node to a file, in Chromium
// read to its end, as a download reads it), through the module under node
// and in the page in Chromium.
//   node bench/web.js PAGE_DIR SMALL BIG RUNS MEMBER
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('../web/test/browser.js');

const [pageDir, small, big, runsText, member] = process.argv.slice(2);
const changed = Buffer.from('changed'.repeat(16));
const runs = Number(runsText);

// The first run warms up and is not kept.
async function timed(run) {
  const seconds = [];
  for (let i = 0; i <= runs; i++) {
    const taken = await run();
    if (i > 0 || runs === 1) seconds.push(taken);
  }
  return seconds;
}

function since(start) {
  return Number(process.hrtime.bigint() - start) / 1e9;
}

async function moduleRuns() {
  const lib = await require(path.resolve(pageDir, 'folder.js')).load();
  const list = await timed(async () => {
    const start = process.hrtime.bigint();
    const folder = await lib.open(fs.readFileSync(small));
    const seconds = since(start);
    folder.close();
    return seconds;
  });
  const read = await timed(async () => {
    const start = process.hrtime.bigint();
    const folder = await lib.open(fs.readFileSync(big));
    for (const member of folder.members) await member.read();
    const seconds = since(start);
    folder.close();
    return seconds;
  });
  const saved = path.join(path.dirname(big), 'web-saved.tv1');
  const replace = await timed(async () => {
    const start = process.hrtime.bigint();
    const folder = await lib.open(await fs.openAsBlob(big));
    const blob = await folder.edit().replace(member, new Uint8Array(changed)).commit();
    await fs.promises.writeFile(saved, blob.stream());
    const seconds = since(start);
    folder.close();
    return seconds;
  });
  fs.rmSync(saved);
  return { list, read, replace };
}

// From the choice of the file to the table's first page shown; then, in the
// page, every member read through its module from the file chosen, in
// slices as the page reads it.
async function pageRuns() {
  const browser = await launch();
  const page = await browser.newPage();
  const url = `file://${path.resolve(pageDir, 'index.html')}`;
  const list = await timed(async () => {
    await page.goto(url);
    const start = process.hrtime.bigint();
    await page.setInputFiles('#file', small);
    await page.waitForSelector('#members tbody tr');
    await page.evaluate(() => new Promise(requestAnimationFrame));
    return since(start);
  });
  await page.goto(url);
  await page.setInputFiles('#file', big);
  await page.waitForSelector('#members tbody tr');
  const read = await timed(() => page.evaluate(async () => {
    const lib = await vff.load();
    const start = performance.now();
    const folder = await lib.open(document.getElementById('file').files[0]);
    for (const member of folder.members) await member.read();
    folder.close();
    return (performance.now() - start) / 1000;
  }));
  const replace = await timed(() => page.evaluate(async ([name, bytes]) => {
    const lib = await vff.load();
    const start = performance.now();
    const folder = await lib.open(document.getElementById('file').files[0]);
    const blob = await folder.edit().replace(name, new Uint8Array(bytes)).commit();
    const reader = blob.stream().getReader();
    while (!(await reader.read()).done);
    folder.close();
    return (performance.now() - start) / 1000;
  }, [member, [...changed]]));
  await browser.close();
  return { list, read, replace };
}

(async () => {
  const result = { module: await moduleRuns(), page: await pageRuns() };
  process.stdout.write(JSON.stringify(result) + '\n');
})().catch((error) => {
  console.error(error);
  process.exit(2);
});
