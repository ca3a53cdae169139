// What the page's module says of each folder file named on the command line,
// one JSON object a line: per member its problems, the name vff -d writes it
// under and its bytes (hex; null where reading refuses), or the error that
// refused the open. The module is the one in $VFF_PAGE.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vff = require(path.join(process.env.VFF_PAGE, 'folder.js'));

async function bytesOf(member) {
  try {
    return Buffer.from(await member.read()).toString('hex');
  } catch (error) {
    if (error instanceof vff.VffError) return null;
    throw error;
  }
}

(async () => {
  const library = await vff.load();
  for (const file of process.argv.slice(2)) {
    let view;
    try {
      const folder = await library.open(new Uint8Array(fs.readFileSync(file)));
      const members = [];
      for (const member of folder.members) {
        members.push({ problems: member.problems, file_name: member.fileName, bytes: await bytesOf(member) });
      }
      view = { problems: folder.problems, members };
      folder.close();
    } catch (error) {
      if (!(error instanceof vff.VffError)) throw error;
      view = { error: error.message, problems: error.problems };
    }
    process.stdout.write(JSON.stringify(view) + '\n');
  }
})();
