// Folder files in JavaScript, over the WebAssembly module (vff.js): open the
// bytes, look at the members, read one by name. A script for the page and a
// CommonJS module for node alike.
(function (root, define) {
  if (typeof module === 'object' && module.exports) module.exports = define(require('./vff.js'));
  else root.vff = define(root.createVffModule);
})(this, function (createVffModule) {
  'use strict';

  // Reads of a large member go through a buffer of this size inside the
  // module, so that its memory does not grow with the member.
  const readPiece = 4 << 20;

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

    // The member's bytes, exactly those vff -p writes.
    read() {
      return this.folder.readIndex(this.number - 1);
    }
  }

  class Folder {
    constructor(module, source, handle, survey) {
      this.module = module;
      this.source = source;
      this.handle = handle;
      this.length = survey.length;
      this.problems = survey.problems;
      this.members = survey.members.map((fields) => new Member(this, fields));
    }

    // The last member whose name is `name` but for ASCII case, as extraction
    // leaves it; undefined where none is.
    find(name) {
      const m = this.module;
      const text = m._malloc(m.lengthBytesUTF8(name) + 1);
      const index = m._malloc(4);
      try {
        m.stringToUTF8(name, text, m.lengthBytesUTF8(name) + 1);
        if (m._vff_find(this.handle, text, index) !== 0) return undefined;
        return this.members[m.HEAPU32[index >> 2]];
      } finally {
        m._free(text);
        m._free(index);
      }
    }

    read(name) {
      const member = this.find(name);
      if (!member) throw new VffError(`no member named ${name}`, 5);
      return member.read();
    }

    readIndex(index) {
      const m = this.module;
      const length = Math.max(this.members[index].length, 0);
      const bytes = new Uint8Array(length);
      const buffer = m._malloc(Math.min(length, readPiece) || 1);
      try {
        for (let done = 0; done < length; done += readPiece) {
          const size = Math.min(length - done, readPiece);
          const error = m._vff_read(this.handle, index, done, buffer, size, 0);
          if (error !== 0) throw new VffError(m.UTF8ToString(m._vff_strerror(error)), error);
          bytes.set(m.HEAPU8.subarray(buffer, buffer + size), done);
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

  // A member's problems, or with member -1 the folder file's own, as
  // vff -l --json gives them.
  function problems(m, listing, member) {
    const list = [];
    for (let i = 0, n = m._web_problem_count(listing, member); i < n; i++) {
      list.push({
        severity: m.UTF8ToString(m._web_problem_severity(listing, member, i)),
        kind: m.UTF8ToString(m._web_problem_kind(listing, member, i)),
        text: m.UTF8ToString(m._web_problem_text(listing, member, i)),
      });
    }
    return list;
  }

  // Each text is read before the next is asked for: the module keeps one.
  function memberFields(m, listing, i) {
    const fileName = m._web_member_file_name(listing, i);
    const file = fileName === 0 ? null : m.UTF8ToString(fileName);
    return {
      number: m._web_member_number(listing, i),
      name: m.UTF8ToString(m._web_member_name(listing, i)),
      shown: m.UTF8ToString(m._web_member_shown(listing, i)),
      offset: m._web_member_offset(listing, i),
      length: m._web_member_length(listing, i),
      pastEnd: m._web_member_past_end(listing, i),
      fileName: file,
      problems: problems(m, listing, i),
    };
  }

  // What vff finds in the bytes of `source`, read out of the module.
  function survey(m, source) {
    const listing = m._web_survey(source);
    if (listing === 0) throw new VffError('out of memory', 8);
    try {
      const members = [];
      for (let i = 0, n = m._web_survey_members(listing); i < n; i++) members.push(memberFields(m, listing, i));
      return { length: m._web_survey_length(listing), problems: problems(m, listing, -1), members };
    } finally {
      m._web_survey_free(listing);
    }
  }

  // What a failed open says: the survey's own account where it has one.
  function openFailure(m, code, survey) {
    const errors = survey.problems.filter((problem) => problem.severity === 'error');
    const message = errors.length > 0 ? errors.map((problem) => problem.text).join('; ')
      : m.UTF8ToString(m._vff_strerror(code));
    return new VffError(message, code, survey.problems);
  }

  class Library {
    constructor(module) {
      this.module = module;
      this.module.sources = new Map();
      this.nextSource = 1;
    }

    // A folder file from its bytes (a Uint8Array), which must not change
    // while it is open.
    open(bytes) {
      const m = this.module;
      const source = this.nextSource++;
      m.sources.set(source, bytes);
      const out = m._malloc(4);
      try {
        const found = survey(m, source);
        const code = m._web_open(source, out);
        if (code !== 0) throw openFailure(m, code, found);
        return new Folder(m, source, m.HEAPU32[out >> 2], found);
      } catch (error) {
        m.sources.delete(source);
        throw error;
      } finally {
        m._free(out);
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
