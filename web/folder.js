// Folder files in JavaScript, over the WebAssembly module (vff.js): open a
// file (a Blob, read in slices, or bytes at hand), look at the members, read
// one by name. A script for the page and a CommonJS module for node alike.
(function (root, define) {
  if (typeof module === 'object' && module.exports) module.exports = define(require('./vff.js'));
  else root.vff = define(root.createVffModule);
})(this, function (createVffModule) {
  'use strict';

  // Reads of a large member go through a buffer of this size inside the
  // module, so that its memory does not grow with the member.
  const readPiece = 4 << 20;
  // A file given as a Blob is read in slices of this size, the last few kept:
  // one read of the module spans two at most.
  const sliceSize = 8 << 20;
  const slicesKept = 4;

  // An open or a read that failed: `code` is the vff_error, `problems` what
  // the survey found wrong with the folder file.
  class VffError extends Error {
    constructor(message, code, problems) {
      super(message);
      this.name = 'VffError';
      this.code = code;
      this.problems = problems || [];
    }
  }

  // Bytes at hand.
  class BytesSource {
    constructor(bytes) {
      this.bytes = bytes;
      this.size = bytes.length;
      this.missing = null;
    }

    copy(offset, size, heap, into) {
      const piece = this.bytes.subarray(Math.min(offset, this.size), Math.min(offset + size, this.size));
      heap.set(piece, into);
      return piece.length;
    }

    // A part of a Blob: the bytes from `offset`, up to `length` of them.
    part(offset, length) {
      return this.bytes.subarray(offset, offset + length);
    }
  }

  // A Blob (a File), which may be larger than any one buffer. The module
  // reads synchronously and a Blob only asynchronously: a read of a slice
  // not at hand fails and says where (`missing`); fetch() brings that slice
  // and the module is asked again.
  class BlobSource {
    constructor(blob) {
      this.blob = blob;
      this.size = blob.size;
      this.slices = [];
      this.ahead = null;  // the next slice, { at, bytes: a promise }
      this.missing = null;
    }

    // A short copy, up to the end of a slice, is asked on from where it
    // stopped.
    copy(offset, size, heap, into) {
      if (offset >= this.size) return 0;
      const slice = this.slices.find((s) => s.at <= offset && offset < s.at + s.bytes.length);
      if (!slice) {
        this.missing = offset;
        return -1;
      }
      const from = offset - slice.at;
      const piece = slice.bytes.subarray(from, Math.min(from + size, slice.bytes.length));
      heap.set(piece, into);
      return piece.length;
    }

    part(offset, length) {
      return this.blob.slice(offset, offset + length);
    }

    // The slice missed, and the one after it read meanwhile: reads go on
    // mostly from where they stopped.
    async fetch() {
      const at = Math.floor(this.missing / sliceSize) * sliceSize;
      const ahead = this.ahead?.at === at ? this.ahead.bytes : this.load(at);
      const next = at + sliceSize;
      this.ahead = null;
      if (next < this.size) {
        const bytes = this.load(next);
        bytes.catch(() => {});  // its failure is told when it is awaited, if ever
        this.ahead = { at: next, bytes };
      }
      this.slices.unshift({ at, bytes: await ahead });
      if (this.slices.length > slicesKept) this.slices.pop();
    }

    async load(at) {
      return new Uint8Array(await this.blob.slice(at, Math.min(at + sliceSize, this.size)).arrayBuffer());
    }
  }

  // A call of the module, made again after each slice it missed is fetched;
  // its result, once nothing was missing.
  async function attempt(source, call) {
    for (let last = null; ;) {
      source.missing = null;
      const result = call();
      if (source.missing === null) return result;
      if (source.missing === last) throw new VffError('the file could not be read', 2);
      last = source.missing;
      await source.fetch();
    }
  }

  class Member {
    constructor(folder, fields) {
      this.folder = folder;
      this.number = fields.number;
      this.name = fields.name;          // the stored name as UTF-8 text
      this.shown = fields.shown;        // as vff shows it: "member N" for the empty name
      this.offset = fields.offset;
      this.length = fields.length;
      this.pastEnd = fields.pastEnd;    // bytes past the end of the file, read as zeros
      this.fileName = fields.fileName;  // what vff -d writes it as, or null where it writes none
      this.problems = fields.problems;
    }

    // The member's bytes, exactly those vff -p writes, or `size` of them
    // from `position` on (to the end by default).
    read(position = 0, size = Math.max(this.length, 0) - position) {
      return this.folder.readIndex(this.number - 1, position, size);
    }

    // Its bytes a piece at a time, each a buffer of its own.
    async *pieces() {
      const length = Math.max(this.length, 0);
      for (let done = 0; done < length; done += readPiece) yield await this.read(done, Math.min(readPiece, length - done));
    }
  }

  class Folder {
    constructor(module, source, handle, survey) {
      this.module = module;
      this.source = source;
      this.input = module.sources.get(source);
      this.handle = handle;
      this.length = survey.length;
      this.problems = survey.problems;
      // What saving all members would pass of vff's output limits, as vff
      // -d's refusal words it; empty when within them.
      this.limits = survey.limits;
      this.members = survey.members.map((fields) => new Member(this, fields));
    }

    // The member whose bytes vff -d leaves in the file named `name`;
    // undefined where it writes no such file.
    find(name) {
      const m = this.module;
      const text = m._malloc(m.lengthBytesUTF8(name) + 1);
      const index = m._malloc(4);
      try {
        m.stringToUTF8(name, text, m.lengthBytesUTF8(name) + 1);
        if (m._vff_find_output(this.handle, text, index) !== 0) return undefined;
        return this.members[m.HEAPU32[index >> 2]];
      } finally {
        m._free(text);
        m._free(index);
      }
    }

    async read(name) {
      const member = this.find(name);
      if (!member) throw new VffError(`no member named ${name}`, 5);
      return member.read();
    }

    // The members whose names match `pattern` as vff -F matches them, in
    // their order.
    filter(pattern) {
      const m = this.module;
      const size = m.lengthBytesUTF8(pattern) + 1;
      const text = m._malloc(size);
      const chosen = m._malloc(this.members.length || 1);
      try {
        m.stringToUTF8(pattern, text, size);
        m._web_filter(this.handle, text, chosen);
        const marks = m.HEAPU8.subarray(chosen, chosen + this.members.length);
        return this.members.filter((member, i) => marks[i] === 1);
      } finally {
        m._free(text);
        m._free(chosen);
      }
    }

    async readIndex(index, position, size) {
      const m = this.module;
      const bytes = new Uint8Array(size);
      const buffer = m._malloc(Math.min(size, readPiece) || 1);
      try {
        for (let done = 0; done < size; done += readPiece) {
          const piece = Math.min(size - done, readPiece);
          if (this.handle === 0) throw new VffError('the folder file was closed', 7);
          const error = await attempt(this.input, () => m._vff_read(this.handle, index, position + done, buffer, piece, 0));
          if (error !== 0) throw new VffError(m.UTF8ToString(m._vff_strerror(error)), error);
          bytes.set(m.HEAPU8.subarray(buffer, buffer + piece), done);
        }
      } finally {
        m._free(buffer);
      }
      return bytes;
    }

    // Changes to the folder file, planned as vff plans them; names are
    // upper-cased as the game's are (vff -U) unless `keepNames`.
    edit({ keepNames = false } = {}) {
      return new Edit(this, keepNames);
    }

    close() {
      if (this.handle === 0) return;
      this.module._vff_close(this.handle);
      this.module.sources.delete(this.source);
      this.handle = 0;
    }
  }

  function takeText(m, pointer) {
    if (pointer === 0) throw new VffError('out of memory', 8);
    try {
      return m.UTF8ToString(pointer);
    } finally {
      m._free(pointer);
    }
  }

  // A piece of the new folder file, by the plan's kinds.
  const pieceKinds = ['bytes', 'input', 'folder', 'zeros'];
  const zeroUnit = 1 << 20;
  let zeroBlob = null;

  // `length` zeros in little memory: a Blob made of Blobs shares their
  // bytes, so a MiB of zeros doubled as often as needed makes any length.
  function zeros(length) {
    zeroBlob ??= new Blob([new Uint8Array(zeroUnit)]);
    const parts = [];
    let power = zeroBlob;
    for (let units = Math.floor(length / zeroUnit); units > 0; units = Math.floor(units / 2)) {
      if (units % 2 === 1) parts.push(power);
      if (units > 1) power = new Blob([power, power]);
    }
    if (length % zeroUnit > 0) parts.push(zeroBlob.slice(0, length % zeroUnit));
    return new Blob(parts);
  }

  // The edits of one folder file, in order: each over what the ones before
  // it leave, all planned at once by the writer, as libvff's writer and vff
  // plan them. Nothing is read until plan() or commit(); sources (bytes or
  // Blobs) must not change until then.
  class Edit {
    constructor(folder, keepNames) {
      this.folder = folder;
      this.upper = keepNames ? 0 : 1;
      this.steps = [];
      this.inputs = [];  // the puts' sources, in order
    }

    // A member `name` of `bytes`: over the member that name means, or after
    // the last, as vff -r puts it.
    // `keepName` keeps this one name as given whatever the edit's choice.
    add(name, bytes, { keepName = false } = {}) {
      this.steps.push({ kind: 'put', name, input: this.inputs.length, upper: keepName ? 0 : this.upper });
      this.inputs.push(ArrayBuffer.isView(bytes) ? new BytesSource(bytes) : new BlobSource(bytes));
      return this;
    }

    replace(name, bytes, options) {
      return this.add(name, bytes, options);
    }

    // The member a name means, as libvff's writer removes it; or a Member
    // of this folder file, that one, as vff --delete removes the members
    // its pattern matches (a member whose name extraction refuses among
    // them).
    remove(nameOrMember) {
      if (nameOrMember instanceof Member) this.steps.push({ kind: 'remove', name: '', number: nameOrMember.number });
      else this.steps.push({ kind: 'remove', name: nameOrMember, number: 0 });
      return this;
    }

    rename(from, to, { keepName = false } = {}) {
      this.steps.push({ kind: 'rename', from, to, upper: keepName ? 0 : this.upper });
      return this;
    }

    compact() {
      this.steps.push({ kind: 'compact' });
      return this;
    }

    // What the writer says of the edits: { refused, notices, pieces }, each
    // notice { severity, source (the name it is about, or ''), text }.
    async plan() {
      if (this.steps.length === 0) return { refused: false, notices: [], pieces: [] };
      const m = this.folder.module;
      const sources = this.inputs.map((input) => {
        const number = this.folder.library.nextSource++;
        m.sources.set(number, input);
        return number;
      });
      const known = new Map();
      m.editing = { same: (input, number) => (number === 0 ? 0 : known.get(`${input} ${number}`) ?? -1) };
      const editing = m._web_edit_new();
      const texts = [];
      const text = (value) => {
        const size = m.lengthBytesUTF8(value) + 1;
        const at = m._malloc(size);
        m.stringToUTF8(value, at, size);
        texts.push(at);
        return at;
      };
      try {
        for (const step of this.steps) {
          if (step.kind === 'put') m._web_edit_put(editing, text(step.name), sources[step.input], step.upper);
          else if (step.kind === 'remove') m._web_edit_remove(editing, text(step.name), step.number);
          else if (step.kind === 'rename') m._web_edit_rename(editing, text(step.from), text(step.to), step.upper);
          else m._web_edit_compact(editing);
        }
        for (;;) {
          const result = await this.attemptAll(() => m._web_edit_plan(editing, this.folder.source));
          if (result === 4) throw new VffError('out of memory', 8);
          if (result !== 2) return this.outcome(m, editing, result === 1);
          for (let i = 0, n = m._web_edit_asked_count(editing); i < n; i++) {
            const input = m._web_edit_asked_input(editing, i);
            const number = m._web_edit_asked_member(editing, i);
            known.set(`${input} ${number}`, (await this.holdsMember(this.inputs[input], number)) ? 1 : 0);
          }
        }
      } finally {
        m._web_edit_free(editing);
        for (const at of texts) m._free(at);
        for (const number of sources) m.sources.delete(number);
        m.editing = null;
      }
    }

    // A call made again while any file it reads misses a slice.
    async attemptAll(call) {
      const files = [this.folder.input, ...this.inputs];
      for (let tries = 0; ; tries++) {
        for (const file of files) file.missing = null;
        const result = call();
        const missing = files.filter((file) => file.missing !== null);
        if (missing.length === 0) return result;
        if (tries > 1 << 16) throw new VffError('the file could not be read', 2);
        for (const file of missing) await file.fetch();
      }
    }

    outcome(m, editing, refused) {
      const notices = [];
      for (let i = 0, n = m._web_edit_notice_count(editing); i < n; i++) {
        notices.push({
          severity: m.UTF8ToString(m._web_edit_notice_severity(editing, i)),
          source: m.UTF8ToString(m._web_edit_notice_source(editing, i)),
          text: m.UTF8ToString(m._web_edit_notice_text(editing, i)),
        });
      }
      const pieces = [];
      for (let i = 0, n = refused ? 0 : m._web_edit_piece_count(editing); i < n; i++) {
        const kind = pieceKinds[m._web_edit_piece_kind(editing, i)];
        const length = m._web_edit_piece_length(editing, i);
        const piece = { kind, length, offset: m._web_edit_piece_offset(editing, i), input: m._web_edit_piece_input(editing, i) };
        if (kind === 'bytes') {
          const at = m._web_edit_piece_bytes(editing, i);
          piece.bytes = m.HEAPU8.slice(at, at + length);
        }
        pieces.push(piece);
      }
      return { refused, notices, pieces };
    }

    // Whether `input` holds exactly the bytes of member `number`, as vff -p
    // gives them; a member that cannot be read holds none.
    async holdsMember(input, number) {
      const member = this.folder.members[number - 1];
      const length = Math.max(member.length, 0);
      if (input.size !== length) return false;
      try {
        for (let at = 0; at < length; at += readPiece) {
          const size = Math.min(readPiece, length - at);
          const theirs = new Uint8Array(await new Blob([input.part(at, size)]).arrayBuffer());
          const ours = await member.read(at, size);
          for (let i = 0; i < size; i++) if (theirs[i] !== ours[i]) return false;
        }
      } catch (error) {
        if (error instanceof VffError) return false;
        throw error;
      }
      return true;
    }

    // The new folder file, as a Blob of the plan's pieces: the files'
    // bytes stay slices of the files. A refusal throws, with the notices.
    async commit() {
      const { refused, notices, pieces } = await this.plan();
      if (refused) {
        const errors = notices.filter((notice) => notice.severity === 'error');
        throw Object.assign(new VffError(errors.map((e) => (e.source ? `${e.source}: ${e.text}` : e.text)).join('; '), 9), { notices });
      }
      const parts = pieces.map((piece) => {
        if (piece.kind === 'bytes') return piece.bytes;
        if (piece.kind === 'zeros') return zeros(piece.length);
        const from = piece.kind === 'input' ? this.inputs[piece.input] : this.folder.input;
        const held = Math.max(0, Math.min(piece.length, from.size - piece.offset));
        return held === piece.length ? from.part(piece.offset, held) : new Blob([from.part(piece.offset, held), zeros(piece.length - held)]);
      });
      if (this.steps.length === 0) parts.push(this.folder.input.part(0, this.folder.input.size));
      this.steps = [];
      return new Blob(parts, { type: 'application/octet-stream' });
    }

    abort() {
      this.steps = [];
      this.inputs = [];
    }
  }

  const severities = ['error', 'warning', 'note'];
  const wholeFolder = 0xffffffff;

  // Where the fields of vff.h's structures lie, as the module was built.
  function layoutOf(m) {
    const at = m._web_layout() >> 2;
    const [entry, dataOffset, dataLength, name, nameUtf8, problem, severity, other, kind, text] = m.HEAPU32.subarray(at, at + 10);
    return { entry, dataOffset, dataLength, name, nameUtf8, problem, severity, other, kind, text };
  }

  // Entry `index`'s problems, or with wholeFolder the folder file's own, as
  // vff -l --json gives them.
  function problems(m, layout, handle, index) {
    const list = [];
    const problem = m._malloc(layout.problem);
    try {
      for (let i = 0, n = m._vff_problem_count(handle, index); i < n; i++) {
        m._vff_problem_at(handle, index, i, problem);
        list.push({
          severity: severities[m.HEAP32[(problem + layout.severity) >> 2]],
          kind: m.UTF8ToString(problem + layout.kind),
          text: m.UTF8ToString(m.HEAPU32[(problem + layout.text) >> 2]),
        });
      }
    } finally {
      m._free(problem);
    }
    return list;
  }

  // The bytes of a member past the end of the file, which read as zeros.
  function pastEnd(m, handle, index, length, scratch) {
    if (length <= 0 || m._vff_extent(handle, index, 0, length, scratch, scratch + 8) !== 0) return 0;
    return length - m.HEAPU32[(scratch + 8) >> 2];
  }

  function fileName(m, handle, index, scratch) {
    if (m._vff_is_extracted(handle, index) !== 1 || m._vff_file_name(handle, index, scratch) !== 0) return null;
    return m.UTF8ToString(scratch);
  }

  // The members and the folder file's problems and limits, from libvff.
  function survey(m, handle, length) {
    const layout = layoutOf(m);
    const count = m._vff_count(handle);
    const entries = m._malloc(layout.entry * count || 1);
    const scratch = m._malloc(64);
    try {
      m._vff_entries_at(handle, 0, count, entries);
      const members = [];
      for (let i = 0; i < count; i++) {
        const entry = entries + layout.entry * i;
        const fields = {
          number: i + 1,
          name: m.UTF8ToString(entry + layout.nameUtf8),
          shown: m.UTF8ToString(m._web_shown(entry + layout.name, i + 1)),
          offset: m.HEAP32[(entry + layout.dataOffset) >> 2],
          length: m.HEAP32[(entry + layout.dataLength) >> 2],
        };
        fields.pastEnd = pastEnd(m, handle, i, fields.length, scratch);
        fields.fileName = fileName(m, handle, i, scratch);
        fields.problems = problems(m, layout, handle, i);
        members.push(fields);
      }
      return { length, problems: problems(m, layout, handle, wholeFolder), members, limits: limits(m, handle) };
    } finally {
      m._free(entries);
      m._free(scratch);
    }
  }

  // What saving all members would pass of vff -d's output limits, a cause a
  // line.
  function limits(m, handle) {
    const size = 4096;
    const text = m._malloc(size);
    const output = m._malloc(16);
    try {
      if (m._vff_output_check(handle, 0, 0, output, text, size) === 0) return [];
      return m.UTF8ToString(text).split('\n').filter((cause) => cause !== '');
    } finally {
      m._free(text);
      m._free(output);
    }
  }

  class Library {
    constructor(module) {
      this.module = module;
      this.module.sources = new Map();
      this.nextSource = 1;
    }

    // A folder file from a Blob (a File: read in slices) or its bytes (a
    // Uint8Array), which must not change while it is open.
    async open(file) {
      const m = this.module;
      const source = this.nextSource++;
      const input = ArrayBuffer.isView(file) ? new BytesSource(file) : new BlobSource(file);
      m.sources.set(source, input);
      const out = m._malloc(4);
      try {
        const code = await attempt(input, () => m._web_open(source, out));
        if (code !== 0) {
          const refusal = await attempt(input, () => m.UTF8ToString(m._web_open_refusal(source)));
          const errors = refusal.split('\n').filter((line) => line !== '');
          const message = errors.length > 0 ? errors.join('; ') : m.UTF8ToString(m._vff_strerror(code));
          throw new VffError(message, code, errors.map((text) => ({ severity: 'error', text })));
        }
        const handle = m.HEAPU32[out >> 2];
        const folder = new Folder(m, source, handle, survey(m, handle, input.size));
        folder.library = this;
        return folder;
      } catch (error) {
        m.sources.delete(source);
        throw error;
      } finally {
        m._free(out);
      }
    }

    // Whether the bytes read as text (else they are shown in hex).
    readsAsText(bytes) {
      const m = this.module;
      const buffer = m._malloc(bytes.length || 1);
      try {
        m.HEAPU8.set(bytes, buffer);
        return m._web_reads_as_text(buffer, bytes.length) === 1;
      } finally {
        m._free(buffer);
      }
    }

    // Bytes as text in the code page of the names, line ends kept.
    text(bytes) {
      const m = this.module;
      const buffer = m._malloc(bytes.length || 1);
      try {
        m.HEAPU8.set(bytes, buffer);
        return takeText(m, m._web_text(buffer, bytes.length));
      } finally {
        m._free(buffer);
      }
    }
  }

  async function load(options) {
    return new Library(await createVffModule(options || {}));
  }

  return { load, VffError };
});
