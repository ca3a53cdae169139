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

    async fetch() {
      const at = Math.floor(this.missing / sliceSize) * sliceSize;
      const bytes = new Uint8Array(await this.blob.slice(at, Math.min(at + sliceSize, this.size)).arrayBuffer());
      this.slices.unshift({ at, bytes });
      if (this.slices.length > slicesKept) this.slices.pop();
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
        return new Folder(m, source, handle, survey(m, handle, input.size));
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
