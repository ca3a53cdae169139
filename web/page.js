// The page: a folder file chosen or dropped, its members in a table that
// filters and sorts, one member shown as text or hex beside it, saved alone
// or all of them in a zip; members added, replaced, renamed and deleted,
// and the folder file compacted and saved, as vff's writer plans it.
(function () {
  'use strict';

  // A preview shows this much of a member, and reads no more; saving takes
  // all of it.
  const previewLimit = 64 << 10;
  // The table shows this many members at a time: the layout of a table of
  // 32,767 rows takes the browser seconds.
  const pageSize = 1000;
  // What is saved is made in parts: each this large becomes a Blob of its
  // own, so that no buffer holds the whole.
  const blobPart = 64 << 20;
  // Past this, a browser that can write a file as it goes (a save picker) is
  // asked where to: browsers keep only so much of a download's Blobs, far
  // less than the 2 GiB a member may hold.
  const blobLimit = 256 << 20;

  const $ = (id) => document.getElementById(id);
  const state = {
    library: null, folder: null, fileName: '', member: null, page: 0,
    shown: [], filter: '', sort: { key: 'number', descending: false },
    // The folder file as opened or last saved, the changes made to it since,
    // what the writer said of them, and the file they make (null: none).
    original: null, changes: [], notices: [], edited: null, work: Promise.resolve(),
  };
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
    if (member === state.member) row.classList.add('chosen');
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
    for (const notice of noticesAbout(member.name)) {
      const refusal = document.createElement('p');
      refusal.className = notice.severity === 'error' ? 'refusal' : notice.severity;
      refusal.textContent = `${notice.severity === 'error' ? 'not saved' : notice.severity}: ${notice.text}`;
      problems.append(refusal);
    }
    if (isChanged(member)) {
      row.classList.add('changed');
      row.cells[0].title = 'changed';
    }
    return row;
  }

  // The writer's notices about a name, as given or stored.
  function noticesAbout(name) {
    const key = name.toUpperCase();
    return state.notices.filter((notice) => notice.source !== '' && notice.source.toUpperCase() === key);
  }

  // Whether the member is new or changed since the folder file was opened
  // or saved: its entry's name or length, or bytes put under its name. (Its
  // offset moves with the directory and the members before it.)
  function isChanged(member) {
    if (state.folder === state.original) return false;
    const before = state.original.members[member.number - 1];
    const key = member.name.toUpperCase();
    return !before || before.name !== member.name || before.length !== member.length ||
      state.changes.some((change) => change.puts && change.names.some((name) => name.toUpperCase() === key));
  }

  function showFolder(folder, fileName) {
    $('filter').value = '';
    state.filter = '';
    state.member = null;
    $('preview').hidden = true;
    showView(folder, fileName);
    $('folder').hidden = false;
  }

  // The folder file as it is now, its changes made; the filter, the order
  // and the member chosen kept.
  function showView(folder, fileName) {
    const total = folder.members.reduce((sum, member) => sum + Math.max(member.length, 0), 0);
    const changed = state.changes.length > 0 ? ' (changed, not saved)' : '';
    $('summary').textContent =
      `${fileName}${changed}: ${count(folder.members.length, 'member')}, ${count(total, 'byte')} in a file of ${count(folder.length, 'byte')}`;
    $('folder-problems').replaceWith(Object.assign(problemList(folder.problems), { id: 'folder-problems' }));
    $('save-all').disabled = !folder.members.some((member) => member.fileName !== null);
    $('go-on').hidden = folder.limits.length === 0;
    $('allow-overlap').checked = false;
    $('limits').hidden = true;
    $('progress').textContent = '';
    arrange();
    showChanges();
  }

  // The changes in order, each with what the writer says of its names.
  function showChanges() {
    const list = document.createDocumentFragment();
    const placed = new Set();
    for (const change of state.changes) {
      const item = document.createElement('li');
      item.textContent = change.label;
      for (const name of change.names) {
        for (const notice of noticesAbout(name)) {
          placed.add(notice);
          const said = document.createElement('span');
          said.className = notice.severity === 'error' ? 'refusal' : notice.severity;
          said.textContent = ` — ${notice.severity === 'error' ? 'not saved' : notice.severity}: ${notice.text}`;
          item.append(said);
        }
      }
      list.append(item);
    }
    $('changes').replaceChildren(list);
    const rest = document.createDocumentFragment();
    for (const notice of state.notices.filter((n) => !placed.has(n))) {
      const item = document.createElement('li');
      item.className = notice.severity === 'error' ? '' : notice.severity;
      item.textContent = `${notice.severity === 'error' ? 'Not saved' : notice.severity}: ${notice.source ? `${notice.source}: ` : ''}${notice.text}`;
      rest.append(item);
    }
    $('refusals').replaceChildren(rest);
    const refused = state.notices.some((notice) => notice.severity === 'error');
    $('no-changes').hidden = state.changes.length > 0;
    $('undo').disabled = state.changes.length === 0;
    $('save-folder').disabled = state.changes.length === 0 || refused;
    $('save-folder').title = refused ? 'Not while a change is refused: undo it, or change it' : '';
  }

  // The order a heading sorts by; ties in member order.
  const orders = {
    number: (a, b) => a.number - b.number,
    name: (a, b) => (a.shown < b.shown ? -1 : a.shown > b.shown ? 1 : 0),
    offset: (a, b) => a.offset - b.offset,
    length: (a, b) => a.length - b.length,
  };

  // The members the filter chooses, in the order sorted by, from the first
  // page.
  function arrange() {
    const folder = state.folder;
    const chosen = state.filter === '' ? folder.members : folder.filter(state.filter);
    const { key, descending } = state.sort;
    const order = orders[key];
    state.shown = [...chosen].sort((a, b) => (descending ? order(b, a) : order(a, b)) || a.number - b.number);
    for (const heading of $('members').tHead.rows[0].cells) {
      const button = heading.querySelector('button.sort');
      if (!button) continue;
      if (button.dataset.key === key) heading.setAttribute('aria-sort', descending ? 'descending' : 'ascending');
      else heading.removeAttribute('aria-sort');
    }
    showPage(0);
  }

  function showPage(page) {
    const members = state.shown;
    const first = page * pageSize;
    const shown = members.slice(first, first + pageSize);
    const rows = document.createDocumentFragment();
    for (const member of shown) rows.append(memberRow(member));
    $('members').tBodies[0].replaceChildren(rows);
    state.page = page;
    const all = state.folder.members.length;
    const of = members.length === all ? '' : ` matching, of ${all.toLocaleString('en')}`;
    $('page-shown').textContent = members.length === 0
      ? `No member matches ${state.filter}`
      : `Members ${(first + 1).toLocaleString('en')} to ${(first + shown.length).toLocaleString('en')} of ${members.length.toLocaleString('en')}${of}`;
    $('previous').hidden = $('next').hidden = members.length <= pageSize;
    $('previous').disabled = page === 0;
    $('next').disabled = first + pageSize >= members.length;
  }

  function sortBy(key) {
    const sort = state.sort;
    state.sort = { key, descending: sort.key === key && !sort.descending };
    arrange();
  }

  function closeFolders() {
    if (state.folder && state.folder !== state.original) state.folder.close();
    if (state.original) state.original.close();
    state.folder = state.original = state.edited = null;
    state.changes = [];
    state.notices = [];
  }

  async function openFile(file) {
    try {
      await ready;
    } catch (error) {
      showMessage(`This browser cannot run the page's WebAssembly module: ${error.message}`);
      return;
    }
    showMessage('');
    closeFolders();
    $('folder').hidden = true;
    try {
      // The file is read in slices as the module asks for them: it may be
      // larger than any one buffer.
      const folder = await state.library.open(file);
      state.folder = folder;
      state.original = folder;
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

  // The first bytes of the chosen member, no more than are shown; a newly
  // chosen one in hex unless its bytes read as text.
  async function showPreview(newlyChosen) {
    const member = state.member;
    const length = Math.max(member.length, 0);
    let shown;
    try {
      shown = await member.read(0, Math.min(length, previewLimit));
    } catch (error) {
      if (state.member !== member) return;
      $('preview-note').textContent = `It cannot be read: ${error.message}.`;
      $('preview-bytes').textContent = '';
      return;
    }
    if (state.member !== member) return;
    if (newlyChosen) {
      const view = state.library.readsAsText(shown) ? 'text' : 'hex';
      document.querySelector(`input[name="view"][value="${view}"]`).checked = true;
    }
    const hex = document.querySelector('input[name="view"]:checked').value === 'hex';
    const where = `from offset ${member.offset}`;
    $('preview-note').textContent = length > shown.length
      ? `The first ${count(shown.length, 'byte')} of ${count(length, 'byte')} ${where}.`
      : `${count(length, 'byte')} ${where}.`;
    $('preview-bytes').textContent = hex ? hexLines(shown) : state.library.text(shown);
    $('preview-bytes').hidden = shown.length === 0;
  }

  // On a wide screen the viewer stays beside the table; on a narrow one it
  // is above it, and brought into view.
  async function choose(number) {
    const member = state.folder.members[number - 1];
    document.querySelector('tr.chosen')?.classList.remove('chosen');
    $(`member-${number}`)?.classList.add('chosen');
    state.member = member;
    $('preview-title').textContent = `${member.number}. ${member.shown}`;
    const save = $('save-one');
    save.disabled = member.fileName === null;
    save.title = member.fileName === null ? 'vff does not extract this member: see its problems' : `Saves ${member.fileName}`;
    $('preview').hidden = false;
    $('preview-note').textContent = '';
    $('preview-bytes').textContent = '';
    await showPreview(true);
    // Once filled: the browser keeps the rows still as the viewer grows.
    if (state.member === member) $('preview').scrollIntoView({ block: 'nearest' });
  }

  function download(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  // The file the user picks, written as the bytes come; null where none was
  // picked.
  async function fileSink(name) {
    let handle;
    try {
      handle = await window.showSaveFilePicker({ suggestedName: name });
    } catch (error) {
      if (error.name === 'AbortError') return null;
      throw error;
    }
    const writable = await handle.createWritable();
    return {
      write: (chunk) => writable.write(chunk),
      close: async () => { await writable.close(); },
      abort: () => writable.abort(),
    };
  }

  // A download made of Blobs, each part checked to be held: a browser that
  // keeps less than the whole says so with the figures before the rest is
  // read.
  function blobSink(name, type, total) {
    const parts = [];
    let pending = [];
    let size = 0;
    let kept = 0;
    const keep = async () => {
      const part = new Blob(pending);
      pending = [];
      size = 0;
      try {
        if (part.size > 0) await part.slice(part.size - 1).arrayBuffer();
      } catch {
        throw new Error(`Not saved: this browser held only ${count(kept, 'byte')} of the ${count(total, 'byte')} to save, ` +
          'and has no way to save to a file as it goes');
      }
      kept += part.size;
      parts.push(part);
    };
    return {
      write: async (chunk) => {
        pending.push(chunk);
        size += chunk instanceof Blob ? chunk.size : chunk.length;
        if (size >= blobPart) await keep();
      },
      close: async () => {
        await keep();
        download(new Blob(parts, { type }), name);
      },
      abort: async () => {},
    };
  }

  // Saves what `produce` writes (about `total` bytes) under `name`; false
  // where the user picked no file.
  async function save(name, type, total, produce) {
    const sink = total > blobLimit && typeof window.showSaveFilePicker === 'function'
      ? await fileSink(name) : blobSink(name, type, total);
    if (!sink) return false;
    try {
      await produce((chunk) => sink.write(chunk));
    } catch (error) {
      await sink.abort();
      throw error;
    }
    await sink.close();
    return true;
  }

  // A zip of `files` (a Map of name to member), stored, written a piece at
  // a time.
  async function writeZip(files, write, shown) {
    let made = [];
    let failure = null;
    const zip = new fflate.Zip((error, chunk) => {
      if (error) failure = error;
      else made.push(chunk);
    });
    const pass = async () => {
      if (failure) throw failure;
      const chunks = made;
      made = [];
      for (const chunk of chunks) await write(chunk);
    };
    let done = 0;
    for (const [name, member] of files) {
      const file = new fflate.ZipPassThrough(name);
      zip.add(file);
      const length = Math.max(member.length, 0);
      if (length === 0) file.push(new Uint8Array(0), true);
      let at = 0;
      for await (const piece of member.pieces()) {
        at += piece.length;
        file.push(piece, at === length);
        await pass();
        done += piece.length;
        shown(done);
      }
      await pass();
    }
    zip.end();
    await pass();
  }

  // Each member under the name vff -d gives it; a later member of the same
  // name replaces an earlier one, as it does on disk. Names are kept in a
  // Map, never as keys of an object, where `__proto__` is no name.
  // As vff -d without --allow-overlap: a folder file built to multiply its
  // size is not made into a zip unless the user says go on.
  async function saveAll() {
    const limits = $('limits');
    limits.hidden = state.folder.limits.length === 0 || $('allow-overlap').checked;
    if (!limits.hidden) {
      limits.textContent = `Not saved: ${state.folder.limits.join('; ')}. Tick "Save all even so" to go on anyway.`;
      return;
    }
    const files = new Map();
    for (const member of state.folder.members) {
      if (member.fileName !== null) files.set(member.fileName, member);
    }
    let total = 0;
    for (const member of files.values()) total += Math.max(member.length, 0);
    const progress = $('progress');
    const name = `${state.fileName.replace(/\.[^.]*$/, '') || 'folder'}.zip`;
    $('save-all').disabled = true;
    try {
      const saved = await save(name, 'application/zip', total, (write) => writeZip(files, write, (done) => {
        progress.textContent = `Saving: ${done.toLocaleString('en')} of ${count(total, 'byte')}`;
      }));
      progress.textContent = saved ? `Saved ${name}: ${count(files.size, 'member')}, ${count(total, 'byte')}` : '';
    } catch (error) {
      progress.textContent = '';
      limits.textContent = error.message;
      limits.hidden = false;
    } finally {
      $('save-all').disabled = false;
    }
  }

  async function saveOne() {
    const member = state.member;
    await save(member.fileName, 'application/octet-stream', Math.max(member.length, 0), async (write) => {
      for await (const piece of member.pieces()) await write(piece);
    });
  }

  // Every change, over the folder file as opened or saved: planned at once
  // by the writer; where it refuses, the table stays as it was and says
  // why, and nothing can be saved until the change is undone.
  function replan() {
    state.work = state.work.then(async () => {
      const edit = state.original.edit();
      for (const change of state.changes) change.apply(edit);
      const plan = await edit.plan();
      state.notices = plan.notices;
      let view = state.original;
      let edited = null;
      if (!plan.refused && state.changes.length > 0) {
        edited = await edit.commit();
        view = await state.library.open(edited);
      }
      if (plan.refused) view = state.folder;
      if (state.folder !== view && state.folder !== state.original) state.folder.close();
      state.folder = view;
      if (!plan.refused) state.edited = edited;
      const chosen = state.member && view.members[state.member.number - 1];
      showView(view, state.fileName);
      if (chosen) await choose(chosen.number);
      else {
        state.member = null;
        $('preview').hidden = true;
      }
    });
    return state.work;
  }

  // `puts`: the change puts bytes under its names.
  function change(label, names, apply, puts = false) {
    state.changes.push({ label, names, apply, puts });
    return replan();
  }

  function keepNames() {
    return $('keep-names').checked;
  }

  function addFiles(files) {
    const keepName = keepNames();
    const list = [...files];
    const label = list.length === 1 ? `Add ${list[0].name} (${count(list[0].size, 'byte')})` : `Add ${list.map((file) => file.name).join(', ')}`;
    return change(label, list.map((file) => file.name), (edit) => {
      for (const file of list) edit.add(file.name, file, { keepName });
    }, true);
  }

  function replaceMember(member, file) {
    return change(`Replace ${member.shown} with ${file.name} (${count(file.size, 'byte')})`, [member.name],
      (edit) => edit.replace(member.name, file, { keepName: true }), true);
  }

  async function saveFolder() {
    const saved = state.edited;
    if (!saved) return;
    await save(state.fileName, 'application/octet-stream', saved.size, async (write) => write(saved));
    // What was saved is the folder file now: its changes are no longer
    // undone, and the next ones are made over it.
    state.original.close();
    state.original = state.folder;
    state.changes = [];
    state.notices = [];
    state.edited = null;
    showView(state.folder, state.fileName);
  }

  function guarded(action) {
    return async (event) => {
      try {
        await action(event);
      } catch (error) {
        showMessage(error.message);
      }
    };
  }

  $('file').addEventListener('change', (event) => {
    if (event.target.files.length > 0) openFile(event.target.files[0]);
  });
  $('members').addEventListener('click', guarded(async (event) => {
    const sort = event.target.closest('button.sort');
    if (sort) sortBy(sort.dataset.key);
    const button = event.target.closest('button.name');
    if (button) await choose(Number(button.dataset.number));
  }));
  $('filter').addEventListener('input', () => {
    state.filter = $('filter').value;
    arrange();
  });
  for (const radio of document.querySelectorAll('input[name="view"]')) {
    radio.addEventListener('change', guarded(() => showPreview(false)));
  }
  $('save-one').addEventListener('click', guarded(saveOne));
  $('save-all').addEventListener('click', guarded(saveAll));
  $('add-files').addEventListener('change', guarded(async (event) => {
    const files = [...event.target.files];
    event.target.value = '';
    if (files.length > 0) await addFiles(files);
  }));
  $('replace-file').addEventListener('change', guarded(async (event) => {
    const file = event.target.files[0];
    event.target.value = '';
    if (file) await replaceMember(state.member, file);
  }));
  $('delete').addEventListener('click', guarded(() => {
    const member = state.member;
    return change(`Delete ${member.shown}`, [member.name], (edit) => edit.remove(member));
  }));
  $('rename-form').addEventListener('submit', guarded(async (event) => {
    event.preventDefault();
    const member = state.member;
    const name = $('new-name').value;
    if (name === '') return;
    const keepName = keepNames();
    $('new-name').value = '';
    await change(`Rename ${member.shown} to ${name}`, [member.name, name], (edit) => edit.rename(member.name, name, { keepName }));
  }));
  $('compact').addEventListener('click', guarded(() => change('Compact', [], (edit) => edit.compact())));
  $('undo').addEventListener('click', guarded(() => {
    state.changes.pop();
    return replan();
  }));
  $('save-folder').addEventListener('click', guarded(saveFolder));
  $('previous').addEventListener('click', () => showPage(state.page - 1));
  $('next').addEventListener('click', () => showPage(state.page + 1));

  // A drop on a member's row replaces it; on the table or the changes, adds
  // the files; anywhere else, opens a folder file.
  function dropTarget(event) {
    if (!state.folder) return null;
    return event.target.closest?.('#members tbody tr') || event.target.closest?.('#members, #editing') || null;
  }

  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
    document.querySelector('tr.dropping')?.classList.remove('dropping');
    const target = dropTarget(event);
    if (target?.tagName === 'TR') target.classList.add('dropping');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', guarded(async (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    document.querySelector('tr.dropping')?.classList.remove('dropping');
    const files = [...event.dataTransfer.files];
    if (files.length === 0) return;
    const target = dropTarget(event);
    if (target?.tagName === 'TR') await replaceMember(state.folder.members[Number(target.id.replace('member-', '')) - 1], files[0]);
    else if (target) await addFiles(files);
    else await openFile(files[0]);
  }));
})();
