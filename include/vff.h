/* libvff: reads the members of Tarnvolde folder files, from a path or from
 * any input a caller can read at an offset, and (since 1.1) writes them.
 *
 * A folder file is a 64-byte header (the 20-byte magic "Velkrune File Folder"
 * and a signed 16-bit entry count at offset 34), a directory of 32-byte
 * entries (a 12-byte name, a signed 32-bit data offset at 16 and data length
 * at 20) and the members' bytes. The library reads them exactly as kelpo does:
 * bytes past the end of the input are zeros, and a member byte whose offset
 * lies outside 0 to 2,147,483,646 is an error.
 *
 * No function prints, exits or aborts, and nothing is global: every state
 * lives in a vff_folder. Once opened, one vff_folder may be used from several
 * threads at once by every function but vff_close. Its callbacks (see
 * vff_input) may then be called from those threads at the same time. A
 * vff_writer is used by one thread at a time.
 *
 * The functions of version 1.0 come first; those that a later version added
 * follow under a heading that names it (each version's symbols are versioned
 * so too), and vff_version() tells the library's own version.
 *
 * C99 or later, or C++. Every name begins with vff_ or VFF_. */
#ifndef VFF_H
#define VFF_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && defined(VFF_BUILDING_DLL)
#define VFF_API __declspec(dllexport)
#else
#define VFF_API
#endif

/* The highest offset of a member byte. */
#define VFF_MAX_OFFSET 2147483646
/* Room for a stored name (at most 12 bytes) and its terminating zero. */
#define VFF_NAME_SIZE 13
/* Room for a name as UTF-8 (at most 3 bytes a character) and its zero. */
#define VFF_NAME_UTF8_SIZE 37

typedef enum vff_error {
    VFF_OK = 0,
    VFF_ERROR_SYSTEM = 1,       /* the system refused an open or a read: see system_error */
    VFF_ERROR_INPUT = 2,        /* a callback of the vff_input failed: system_error is its code */
    VFF_ERROR_NOT_FOLDER = 3,   /* the input does not begin with the folder magic */
    VFF_ERROR_TRUNCATED = 4,    /* the directory runs past the end of the input */
    VFF_ERROR_NOT_FOUND = 5,    /* no member has that name */
    VFF_ERROR_OFFSET_BOUND = 6, /* a member byte lies outside offsets 0 to VFF_MAX_OFFSET */
    VFF_ERROR_ARGUMENT = 7,     /* a null pointer, an index past the last entry, or a range past the member */
    VFF_ERROR_NO_MEMORY = 8,    /* memory ran out */
    VFF_ERROR_REFUSED = 9       /* (1.1) nothing was written, for the reasons vff_writer_refusal gives;
                                 * or vff_file_name: extraction refuses the name */
} vff_error;

/* An open folder file. */
typedef struct vff_folder vff_folder;

/* The caller's input. Each callback returns 0 on success, or any other value
 * as its failure, which comes back as system_error with VFF_ERROR_INPUT. */
typedef struct vff_input {
    void *context; /* passed to both callbacks; must outlive the vff_folder */
    /* Sets *size to the input's length in bytes. */
    int (*size)(void *context, uint64_t *size);
    /* Copies up to size bytes at offset into buffer and sets *found to how
     * many, 0 at the end of the input. After fewer than size, the library
     * asks again from where the read stopped. */
    int (*read_at)(void *context, uint64_t offset, void *buffer, uint32_t size, uint32_t *found);
} vff_input;

/* Directory entry `index` (0 for the first). */
typedef struct vff_entry {
    int32_t data_offset;                 /* where the member's first byte lies in the folder file */
    int32_t data_length;                 /* the member's length; 0 or less for an empty member */
    uint32_t name_length;                /* bytes in name, 0 to 12 */
    uint8_t raw[32];                     /* the entry's 32 bytes as stored */
    char name[VFF_NAME_SIZE];            /* the name as stored (code page 437), up to the first zero byte */
    char name_utf8[VFF_NAME_UTF8_SIZE];  /* the same name as UTF-8 text, zero terminated */
} vff_entry;

/* Opens the folder file at `path` (UTF-8 on Windows) and reads its directory.
 * On success *folder is the new handle; otherwise it is NULL. system_error,
 * if not NULL, receives the system's error number (errno, or Windows'
 * GetLastError) for VFF_ERROR_SYSTEM, and 0 otherwise. */
VFF_API vff_error vff_open_path(const char *path, vff_folder **folder, int32_t *system_error);

/* The same over the caller's input, whose callbacks are copied. system_error
 * receives a failing callback's code for VFF_ERROR_INPUT. */
VFF_API vff_error vff_open_input(const vff_input *input, vff_folder **folder, int32_t *system_error);

/* Frees the handle and, for vff_open_path, closes the file. NULL does nothing.
 * No other call may be using the handle. */
VFF_API void vff_close(vff_folder *folder);

/* The number of entries: the stored count, 0 when it is 0 or less. */
VFF_API uint32_t vff_count(const vff_folder *folder);

/* Copies entry `index` (0 to vff_count - 1) into *entry. */
VFF_API vff_error vff_entry_at(const vff_folder *folder, uint32_t index, vff_entry *entry);

/* Sets *index to the entry whose name, as extraction writes it, equals
 * `name_utf8` but for ASCII case: trailing blanks (on Windows, blanks and
 * dots) dropped on both sides, so "A.TXT" finds an entry stored as "A.TXT ".
 * Of several, the last, as it is the one whose bytes extraction leaves in
 * the file of that name. An entry whose name extraction refuses (a wildcard,
 * a separator, a control byte...) is found by no name; vff_entry_at still
 * reaches it. VFF_ERROR_NOT_FOUND when none matches. */
VFF_API vff_error vff_find(const vff_folder *folder, const char *name_utf8, uint32_t *index);

/* Copies `size` bytes of member `index`, from byte `position` (0-based) on,
 * into buffer: the bytes kelpo writes there, zeros for bytes past the end of
 * the folder file. position + size may not pass the data length. Where the
 * range reaches a byte that kelpo refuses (its offset outside 0 to
 * VFF_MAX_OFFSET, or any byte of a member with a negative data offset), the
 * bytes before it are copied and VFF_ERROR_OFFSET_BOUND is returned.
 * system_error as for the open. */
VFF_API vff_error vff_read(const vff_folder *folder, uint32_t index, uint32_t position, void *buffer, uint32_t size,
                           int32_t *system_error);

/* A short English text for the error, such as "not a folder file". */
VFF_API const char *vff_strerror(vff_error error);

/* ---- Added in version 1.1 ---- */

/* The library's version, such as "1.2.0". */
VFF_API const char *vff_version(void);

/* Copies the name that extraction writes entry `index` under,
 * as UTF-8 text, into name_utf8 (VFF_NAME_UTF8_SIZE bytes): trailing blanks
 * (on Windows, blanks and dots) dropped. VFF_ERROR_REFUSED, and an empty
 * text, where extraction refuses the name (a separator, a wildcard, a
 * control byte...). */
VFF_API vff_error vff_file_name(const vff_folder *folder, uint32_t index, char *name_utf8);

/* What is wrong with an entry, as bits of vff_problems. */
#define VFF_PROBLEM_OFFSET_BOUND 1u   /* a member byte kelpo refuses: see vff_read */
#define VFF_PROBLEM_PAST_END 2u       /* bytes past the end of the input, read as zeros */
#define VFF_PROBLEM_REFUSED_NAME 4u   /* extraction refuses its name: see vff_file_name */
#define VFF_PROBLEM_DUPLICATE_NAME 8u /* a later entry is extracted under the same name but for ASCII case */

/* Sets *problems to the VFF_PROBLEM_ bits of entry `index`. */
VFF_API vff_error vff_problems(const vff_folder *folder, uint32_t index, uint32_t *problems);

/* Writing. A vff_writer collects changes to one folder file, each made over
 * what the ones before it leave; vff_writer_commit plans them all and writes
 * the result at once, as vff's writing modes do: a refused change leaves the
 * file as it was, the file is the old one or the new one whatever ends the
 * program, a link at its path is replaced and never written through, and a
 * source that is the folder file itself is refused. The commit holds the
 * writers' lock on an existing folder file, waiting for another writer (vff
 * or libvff) to finish, and then plans over what that one left. Nothing is
 * read or written before the commit: a vff_input or path given to a put is
 * read then. Names are UTF-8 text and stored in code page 437; paths are
 * UTF-8 on Windows. */
typedef struct vff_writer vff_writer;

/* A writer that makes a new folder file at `path` of the members put, in that
 * order. A folder file or an empty file there is replaced at the commit;
 * anything else there refuses it, as vff -c does. */
VFF_API vff_error vff_writer_new(const char *path, vff_writer **writer);

/* A writer that changes the existing folder file at `path`; where none is
 * (or an empty file is), puts made first make one, as vff -r does. */
VFF_API vff_error vff_writer_open(const char *path, vff_writer **writer);

/* Puts a member named `name_utf8`: over the member extracted under that name
 * (but for case and trailing dots and blanks, as on Windows), or as a new one
 * after the last, as vff -r does. The
 * bytes are copied; more than a member holds (2^31 - 1) is VFF_ERROR_ARGUMENT. */
VFF_API vff_error vff_writer_put_bytes(vff_writer *writer, const char *name_utf8, const void *bytes, size_t size);

/* The same from the file at `path`, read at the commit; a NULL name takes the
 * path's last component, as vff -c does (an empty name is refused, as by
 * vff_writer_put_bytes). */
VFF_API vff_error vff_writer_put_path(vff_writer *writer, const char *name_utf8, const char *path);

/* The same from the caller's input, read at the commit: its context must
 * outlive the commit. */
VFF_API vff_error vff_writer_put_input(vff_writer *writer, const char *name_utf8, const vff_input *input);

/* Removes the member extracted under `name_utf8` (but for ASCII case; of
 * several, the last), and the bytes that only it reads. */
VFF_API vff_error vff_writer_remove(vff_writer *writer, const char *name_utf8);

/* Renames the member extracted under `old_utf8` to `new_utf8`, under the
 * rules of a new member's name. */
VFF_API vff_error vff_writer_rename(vff_writer *writer, const char *old_utf8, const char *new_utf8);

/* Leaves out every byte that no member reads, as vff --compact does: a
 * folder file with a member outside it or over its directory is refused. */
VFF_API vff_error vff_writer_compact(vff_writer *writer);

/* Writes the changes. On success the writer is freed. Otherwise nothing was
 * changed and the writer stays the caller's, to read vff_writer_refusal and
 * to abort: VFF_ERROR_REFUSED for the planner's refusal, VFF_ERROR_SYSTEM
 * (system_error as for vff_open_path) or VFF_ERROR_INPUT (a callback's code)
 * for a failing read or write. */
VFF_API vff_error vff_writer_commit(vff_writer *writer, int32_t *system_error);

/* Why the last commit failed, as English text of one line for each reason,
 * each beginning with the member or path it is about, such as "LONGER.NAME.TXT:
 * its name is 15 bytes long in code page 437: a member's name holds at most
 * 12". Empty before a failed commit; valid until the next call with the
 * writer. */
VFF_API const char *vff_writer_refusal(const vff_writer *writer);

/* Frees the writer without writing anything. NULL does nothing. */
VFF_API void vff_writer_abort(vff_writer *writer);

/* ---- Added in version 1.2 ---- */

/* A folder file's problems and its members' as vff -t and vff -l --json tell
 * them, one judge for every reader: each problem has a severity, a kind (the
 * word of vff --json, such as "duplicate_name" or "data_past_end"), the
 * other entry it concerns, where there is one, and vff's own text. */
typedef enum vff_severity {
    VFF_SEVERITY_ERROR = 0,   /* extraction leaves the member out or stops */
    VFF_SEVERITY_WARNING = 1, /* extraction writes it, but not as stored */
    VFF_SEVERITY_NOTE = 2     /* worth knowing; nothing is lost */
} vff_severity;

/* Room for a kind and its terminating zero. */
#define VFF_KIND_SIZE 32

typedef struct vff_problem {
    vff_severity severity;
    int32_t other;            /* the other entry concerned (0-based), or -1 */
    char kind[VFF_KIND_SIZE]; /* as vff --json names it, zero terminated */
    const char *text;         /* vff's text, UTF-8; valid until vff_close */
} vff_problem;

/* vff_problem_count and vff_problem_at of this index speak of the folder file
 * as a whole (a directory cut short, no members...). */
#define VFF_WHOLE_FOLDER UINT32_MAX

/* The number of problems of entry `index`, or of VFF_WHOLE_FOLDER; 0 for an
 * index past the last entry. */
VFF_API uint32_t vff_problem_count(const vff_folder *folder, uint32_t index);

/* Copies problem `i` (0 to vff_problem_count - 1) of entry `index`, or of
 * VFF_WHOLE_FOLDER, into *problem, in the order vff -t tells them.
 *
 * The 1.1 bits of vff_problems are derived from the same problems, keeping
 * their 1.1 meanings: VFF_PROBLEM_OFFSET_BOUND is kind "bad_record_number",
 * VFF_PROBLEM_PAST_END "data_past_end" (and, as in 1.1, it is set too on a
 * "bad_record_number" entry whose data would pass the end),
 * VFF_PROBLEM_REFUSED_NAME "refused_name"; VFF_PROBLEM_DUPLICATE_NAME is set
 * on the earlier entry of two whose later one has "duplicate_name" or
 * "duplicate_name_but_case" naming it as `other`. A duplicate names the
 * latest earlier entry whose file it shares: one entry may have both kinds,
 * each naming another. */
VFF_API vff_error vff_problem_at(const vff_folder *folder, uint32_t index, uint32_t i, vff_problem *problem);

/* Flags of vff_open_path_with and vff_open_input_with. */
#define VFF_OPEN_CUT_DIRECTORY 1u /* a directory that runs past the end of the input keeps the entries that
                                   * begin inside it, the ones vff -d reads (a cut one's missing bytes are
                                   * zeros), with a "directory_past_end" problem of VFF_WHOLE_FOLDER, instead
                                   * of VFF_ERROR_TRUNCATED; vff_count is then the number kept */

/* vff_open_path and vff_open_input with flags (0: as they do; a bit not
 * defined here is VFF_ERROR_ARGUMENT). */
VFF_API vff_error vff_open_path_with(const char *path, uint32_t flags, vff_folder **folder, int32_t *system_error);
VFF_API vff_error vff_open_input_with(const vff_input *input, uint32_t flags, vff_folder **folder,
                                      int32_t *system_error);

/* Copies entries `first` to first + count - 1 into entries[0..count-1], as
 * vff_entry_at does each: the whole directory in one call. */
VFF_API vff_error vff_entries_at(const vff_folder *folder, uint32_t first, uint32_t count, vff_entry *entries);

/* Sets *index to the entry whose bytes vff -d on this system leaves in the
 * file named `name_utf8` (with its names as stored: no lower-casing): on
 * POSIX the name exactly as written, on Windows but for case, trailing blanks
 * and dots, as Windows folds it. An entry that vff -d leaves out (a refused
 * name, a byte kelpo refuses) is found by no name. VFF_ERROR_NOT_FOUND where
 * vff -d writes no file of that name. */
VFF_API vff_error vff_find_output(const vff_folder *folder, const char *name_utf8, uint32_t *index);

/* Whether entry `index` is one vff -d writes: 1 if so, 0 if it leaves it out
 * (a refused name, a byte kelpo refuses) or there is no such entry. */
VFF_API int vff_is_extracted(const vff_folder *folder, uint32_t index);

/* What extracting entries indices[0..count-1] (indices NULL: every entry
 * vff -d writes) would produce beyond the folder file's own bytes; an entry
 * that vff -d leaves out produces nothing. */
typedef struct vff_output {
    uint64_t shared; /* bytes of the folder file produced more than once */
    uint64_t zeros;  /* bytes past its end, produced as zeros */
} vff_output;

/* Sets *output and checks it against vff -d's output limits (what
 * --allow-overlap lifts). VFF_OK within them; VFF_ERROR_REFUSED where one is
 * passed, with vff's cause and its figures, one line each, copied into text
 * (text_size bytes, cut short and always zero terminated; text may be NULL
 * where text_size is 0). */
VFF_API vff_error vff_output_check(const vff_folder *folder, const uint32_t *indices, uint32_t count,
                                   vff_output *output, char *text, size_t text_size);

/* Where bytes position to position + size - 1 of member `index` lie in the
 * folder file, for a caller that reads them itself: *file_offset is the
 * folder file's offset of the first, *in_file how many of them lie inside it
 * (the rest, past its end, read as zeros). The range and its errors are as
 * for vff_read, VFF_ERROR_OFFSET_BOUND where it reaches a byte kelpo refuses. */
VFF_API vff_error vff_extent(const vff_folder *folder, uint32_t index, uint32_t position, uint32_t size,
                             uint64_t *file_offset, uint32_t *in_file);

#ifdef __cplusplus
}
#endif

#endif
