// The page: a folder file chosen or dropped, its members in a table, one
// member shown as text or hex, saved alone or all of them in a zip.
(function () {
  'use strict';

  // A preview shows this much of a member; saving takes all of it.
  const previewLimit = 64 << 10;
  // The table shows this many members at a time: the layout of a table of
  // 32,767 rows takes the browser seconds.
  const pageSize = 1000;

  const $ = (id) => document.getElementById(id);
  const state = { library: null, folder: null, fileName: '', member: null, page: 0 };
  const ready = vff.load().then((library) => { state.library = library; });

  function count(n, word) {
    return `${n.toLocaleString('en')} ${word}${n === 1 ? '' : 's'}`;
  }

  function showMessage(text) {
    $('message').textContent = text;
    $('message').hidden = text === '';
  }

  function problemList(problems) {
    const list = document.createElement('ul');
    for (const problem of problems) {
      const item = document.createElement('li');
      item.className = problem.severity;
      item.textContent = `${problem.severity}: ${problem.text}`;
      list.append(item);
    }
    return list;
  }

  function cell(row, text, className) {
    const td = row.insertCell();
    td.textContent = text;
    if (className) td.className = className;
    return td;
  }

  function memberRow(member) {
    const row = document.createElement('tr');
    row.id = `member-${member.number}`;
    cell(row, String(member.number), 'number');
    const name = document.createElement('button');
    name.type = 'button';
    name.className = 'name';
    name.textContent = member.shown;
    name.dataset.number = member.number;
    row.insertCell().append(name);
    cell(row, String(member.offset), 'number');
    cell(row, String(member.length), 'number');
    const problems = row.insertCell();
    if (member.problems.length > 0) problems.append(problemList(member.problems));
    return row;
  }

  function showFolder(folder, fileName) {
    const total = folder.members.reduce((sum, member) => sum + Math.max(member.length, 0), 0);
    $('summary').textContent =
      `${fileName}: ${count(folder.members.length, 'member')}, ${count(total, 'byte')} in a file of ${count(folder.length, 'byte')}`;
    $('folder-problems').replaceWith(Object.assign(problemList(folder.problems), { id: 'folder-problems' }));
    $('save-all').disabled = !folder.members.some((member) => member.fileName !== null);
    $('pages').hidden = folder.members.length <= pageSize;
    showPage(0);
    $('preview').hidden = true;
    $('folder').hidden = false;
  }

  function showPage(page) {
    const members = state.folder.members;
    const first = page * pageSize;
    const shown = members.slice(first, first + pageSize);
    const rows = document.createDocumentFragment();
    for (const member of shown) rows.append(memberRow(member));
    $('members').tBodies[0].replaceChildren(rows);
    state.page = page;
    $('page-shown').textContent =
      `Members ${(first + 1).toLocaleString('en')} to ${(first + shown.length).toLocaleString('en')} of ${members.length.toLocaleString('en')}`;
    $('previous').disabled = page === 0;
    $('next').disabled = first + pageSize >= members.length;
  }

  async function openFile(file) {
    try {
      await ready;
    } catch (error) {
      showMessage(`This browser cannot run the page's WebAssembly module: ${error.message}`);
      return;
    }
    showMessage('');
    if (state.folder) state.folder.close();
    state.folder = null;
    $('folder').hidden = true;
    try {
      const folder = state.library.open(new Uint8Array(await file.arrayBuffer()));
      state.folder = folder;
      state.fileName = file.name;
      showFolder(folder, file.name);
    } catch (error) {
      showMessage(`${file.name}: ${error.message}`);
    }
  }

  function hexLines(bytes) {
    const lines = [];
    for (let at = 0; at < bytes.length; at += 16) {
      const row = bytes.subarray(at, at + 16);
      const hex = Array.from(row, (byte) => byte.toString(16).padStart(2, '0')).join(' ');
      const text = Array.from(row, (byte) => (byte >= 32 && byte < 127 ? String.fromCharCode(byte) : '.')).join('');
      lines.push(`${at.toString(16).padStart(8, '0')}  ${hex.padEnd(47)}  ${text}`);
    }
    return lines.join('\n');
  }

  function showPreview() {
    const member = state.member;
    let bytes;
    try {
      bytes = member.read();
    } catch (error) {
      $('preview-note').textContent = `It cannot be read: ${error.message}.`;
      $('preview-bytes').textContent = '';
      return;
    }
    const shown = bytes.subarray(0, previewLimit);
    const hex = document.querySelector('input[name="view"]:checked').value === 'hex';
    const where = `from offset ${member.offset}`;
    $('preview-note').textContent = bytes.length > shown.length
      ? `The first ${count(shown.length, 'byte')} of ${count(bytes.length, 'byte')} ${where}.`
      : `${count(bytes.length, 'byte')} ${where}.`;
    $('preview-bytes').textContent = hex ? hexLines(shown) : state.library.text(shown);
  }

  function choose(number) {
    const member = state.folder.members[number - 1];
    document.querySelector('tr.chosen')?.classList.remove('chosen');
    $(`member-${number}`).classList.add('chosen');
    state.member = member;
    $('preview-title').textContent = `${member.number}. ${member.shown}`;
    const save = $('save-one');
    save.disabled = member.fileName === null;
    save.title = member.fileName === null ? 'vff does not extract this member: see its problems' : `Saves ${member.fileName}`;
    $('preview').hidden = false;
    showPreview();
  }

  function download(bytes, name, type) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type }));
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  // Each member under the name vff -d gives it; a later member of the same
  // name replaces an earlier one, as it does on disk.
  function saveAll() {
    const files = {};
    for (const member of state.folder.members) {
      if (member.fileName !== null) files[member.fileName] = [member.read(), { level: 0 }];
    }
    const base = state.fileName.replace(/\.[^.]*$/, '') || 'folder';
    download(fflate.zipSync(files), `${base}.zip`, 'application/zip');
  }

  function guarded(action) {
    try {
      action();
    } catch (error) {
      showMessage(error.message);
    }
  }

  $('file').addEventListener('change', (event) => {
    if (event.target.files.length > 0) openFile(event.target.files[0]);
  });
  $('members').addEventListener('click', (event) => {
    const button = event.target.closest('button.name');
    if (button) choose(Number(button.dataset.number));
  });
  for (const radio of document.querySelectorAll('input[name="view"]')) {
    radio.addEventListener('change', () => guarded(showPreview));
  }
  $('save-one').addEventListener('click', () =>
    guarded(() => download(state.member.read(), state.member.fileName, 'application/octet-stream')));
  $('save-all').addEventListener('click', () => guarded(saveAll));
  $('previous').addEventListener('click', () => showPage(state.page - 1));
  $('next').addEventListener('click', () => showPage(state.page + 1));

  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    if (event.dataTransfer.files.length > 0) openFile(event.dataTransfer.files[0]);
  });
})();
