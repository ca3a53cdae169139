"""Reading a folder file: ``vff.open``, ``Folder``, ``Member`` and a member's stream."""

from __future__ import annotations

import ctypes
import io
import itertools
import os
import threading
from collections.abc import Callable, Iterator
from dataclasses import dataclass, field
from typing import IO, TYPE_CHECKING, Union

from vff import _native
from vff._errors import ArgumentError, Error, InputError, NotFoundError, RefusedError, error_for, system_error_of
from vff._native import lib

if TYPE_CHECKING:
    from vff._edit import Edit

PathLike = Union[str, "os.PathLike[str]"]
Source = Union[PathLike, bytes, bytearray, memoryview, IO[bytes]]

class Problem(str):
    """A problem as vff tells it: the string is its kind, the word of
    ``vff --json`` (``"duplicate_name"``, ``"data_past_end"``...), so that a
    set of them compares and iterates as those words; ``severity`` is
    ``"error"`` (extraction leaves the member out), ``"warning"`` (it writes
    it, but not as stored) or ``"note"``, ``text`` vff's own words, ``other``
    the index of the other member concerned, or None."""

    severity: str
    text: str
    other: int | None

    def __new__(cls, kind: str, severity: str, text: str, other: int | None) -> Problem:
        problem = super().__new__(cls, kind)
        problem.severity, problem.text, problem.other = severity, text, other
        return problem

    def __reduce__(self) -> tuple[object, ...]:
        return Problem, (str(self), self.severity, self.text, self.other)


def _problems_of(handle: ctypes.c_void_p, index: int) -> tuple[Problem, ...]:
    told = []
    problem = _native.Problem()
    for i in range(lib.vff_problem_count(handle, index)):
        _check(lib.vff_problem_at(handle, index, i, ctypes.byref(problem)))
        told.append(Problem(problem.kind.decode(), _native.SEVERITIES[problem.severity],
                            (problem.text or b"").decode("utf-8", "replace"),
                            None if problem.other < 0 else problem.other))
    return tuple(told)


@dataclass(frozen=True)
class Member:
    """One directory entry of a folder file.

    ``name`` is the stored name as text (code page 437 decoded), ``raw_name``
    its stored bytes; ``file_name`` the name extraction writes it under, or
    None where extraction refuses it. ``offset`` and ``length`` are the data
    offset and the member's length in bytes (0 for a stored length of 0 or
    less). ``problems`` is the set of what vff finds wrong with it, each a
    ``Problem``: its kind as ``vff --json`` names it (``bad_record_number``,
    ``data_past_end``, ``refused_name``, ``duplicate_name`` on the later of
    two members extracted under one name...), with vff's severity and text
    beside it; ``problem_list`` the same in the order ``vff -t`` tells them.

    A member belongs to the contents it was taken from: after an edit of
    the folder file, reading it raises ``ArgumentError``; take it again.
    """

    index: int
    name: str
    raw_name: bytes
    offset: int
    length: int
    file_name: str | None
    problems: frozenset[Problem]
    problem_list: tuple[Problem, ...] = field(default=(), compare=False, repr=False)
    _contents: int = field(default=0, compare=False, repr=False)


_new_bytes = ctypes.pythonapi.PyBytes_FromStringAndSize
_new_bytes.restype = ctypes.py_object
_new_bytes.argtypes = [ctypes.c_char_p, ctypes.c_ssize_t]
_bytes_buffer = ctypes.pythonapi.PyBytes_AsString
_bytes_buffer.restype = ctypes.c_void_p
_bytes_buffer.argtypes = [ctypes.py_object]


def _check(code: int, system_error: int = 0, filename: PathLike | None = None) -> None:
    if code != 0:
        raise error_for(code, lib.vff_strerror(code).decode(), system_error, filename)


def _identity(status: os.stat_result) -> tuple[int, int]:
    return status.st_dev, status.st_ino


def _identity_of_object(source: object) -> tuple[int, int] | None:
    """The device and inode of a file object's file, where it has one."""
    try:
        return _identity(os.fstat(source.fileno()))  # type: ignore[attr-defined]
    except (AttributeError, OSError, ValueError):
        return None


# Each opening's contents are told apart from every other's, so that a member
# taken from one is never read from another.
_CONTENTS = itertools.count(1)


class _CallbackInput:
    """A vff_input over bytes or a binary file object; one read at a time."""

    def __init__(self, source: bytes | bytearray | memoryview | IO[bytes]) -> None:
        # Bytes are read where they lie: other buffers are copied into bytes
        # once, as bytes cannot change under a read.
        self._source = bytes(source) if isinstance(source, (bytearray, memoryview)) else source
        self._address = 0
        if isinstance(self._source, bytes):
            self._address = ctypes.cast(ctypes.c_char_p(self._source), ctypes.c_void_p).value or 0
        self._lock = threading.Lock()
        self.failure: BaseException | None = None
        self.size_callback = _native.SIZE_CALLBACK(self._size)
        self.read_callback = _native.READ_AT_CALLBACK(self._read_at)
        self.structure = _native.Input(None, self.size_callback, self.read_callback)

    def _size(self, _context: object, size: ctypes._Pointer[ctypes.c_uint64]) -> int:
        try:
            if isinstance(self._source, bytes):
                size[0] = len(self._source)
            else:
                with self._lock:
                    size[0] = self._source.seek(0, io.SEEK_END)
            return 0
        except BaseException as failure:  # anything raised may not unwind through C
            self.failure = failure
            return 1

    def _read_at(self, _context: object, offset: int, buffer: int, size: int,
                 found: ctypes._Pointer[ctypes.c_uint32]) -> int:
        try:
            if isinstance(self._source, bytes):
                count = max(0, min(size, len(self._source) - offset))
                ctypes.memmove(buffer, self._address + offset, count)
                found[0] = count
            else:
                target = (ctypes.c_char * size).from_address(buffer)
                with self._lock:
                    self._source.seek(offset)
                    found[0] = self._source.readinto(memoryview(target).cast("B")) or 0
            return 0
        except BaseException as failure:
            self.failure = failure
            return 1


class MemberStream(io.RawIOBase):
    """A member's bytes as a seekable, read-only binary stream (``Folder.open``)."""

    def __init__(self, folder: Folder, member: Member) -> None:
        super().__init__()
        self._folder = folder
        self._member = member
        self._position = 0

    def readable(self) -> bool:
        return True

    def seekable(self) -> bool:
        return True

    def tell(self) -> int:
        return self._position

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        base = {io.SEEK_SET: 0, io.SEEK_CUR: self._position, io.SEEK_END: self._member.length}[whence]
        if base + offset < 0:
            raise ValueError("negative seek position")
        self._position = base + offset
        return self._position

    def readinto(self, buffer: memoryview | bytearray) -> int:  # type: ignore[override]
        if self.closed:
            raise ValueError("I/O operation on closed stream")
        view = memoryview(buffer).cast("B")
        size = max(0, min(len(view), self._member.length - self._position))
        self._folder._read_range(self._member, self._position, view[:size])
        self._position += size
        return size


class Folder:
    """An open folder file: its members in directory order, and their bytes.

    Made by ``vff.open``. Iterating gives its members; a ``Folder`` may be read
    from several threads at once, and ``close`` waits for the reads under
    way. Close it, or use it in a ``with`` block.
    """

    def __init__(self, source: Source, cut_directory: bool = False) -> None:
        self._source = source
        self._flags = _native.OPEN_CUT_DIRECTORY if cut_directory else 0
        self.problems: tuple[Problem, ...] = ()
        self._handle = ctypes.c_void_p()
        self._input: _CallbackInput | None = None
        self._members: list[Member] = []
        # The file opened, by a path that no later os.chdir changes, and the
        # identity of what was opened, which extraction never writes over.
        self._absolute: str | None = None
        self._identity: tuple[int, int] | None = None
        # Reads under way hold the handle; a close waits for them, and a
        # reopen after an edit keeps new reads waiting until it is done.
        self._state = threading.Condition()
        self._readers = 0
        self._reading: dict[int, int] = {}  # reads under way in each thread
        self._reopening = False
        self._contents = 0
        if isinstance(source, (str, os.PathLike)):
            self._absolute = os.path.join(os.getcwd(), os.fspath(source))
        self._open()

    def _open(self) -> None:
        system_error = ctypes.c_int32()
        handle = ctypes.c_void_p()
        if self._absolute is not None:
            self._open_path(handle)
        else:
            self._input = _CallbackInput(self._source)  # type: ignore[arg-type]
            code = lib.vff_open_input_with(ctypes.byref(self._input.structure), self._flags, ctypes.byref(handle),
                                           ctypes.byref(system_error))
            self._check_input(code, system_error.value)
            self._identity = _identity_of_object(self._source)
        self._contents = next(_CONTENTS)
        try:
            self._members = self._list(handle)
            self.problems = _problems_of(handle, _native.WHOLE_FOLDER)
        except BaseException:
            lib.vff_close(handle)
            raise
        self._handle = handle

    def _open_path(self, handle: ctypes.c_void_p) -> None:
        # Opened here first, so that the identity kept is that of the file
        # libvff reads (through /proc where there is one).
        path = _native.path_argument(self._absolute)  # type: ignore[arg-type]
        flags = os.O_RDONLY | getattr(os, "O_CLOEXEC", 0) | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_BINARY", 0)
        try:
            descriptor = os.open(path, flags)
        except OSError as failure:
            raise system_error_of(failure, self._source) from None
        try:
            self._identity = _identity(os.fstat(descriptor))
            through = f"/proc/self/fd/{descriptor}"
            opened = _native.path_argument(through) if os.path.exists(through) else path
            system_error = ctypes.c_int32()
            code = lib.vff_open_path_with(opened, self._flags, ctypes.byref(handle), ctypes.byref(system_error))
            _check(code, system_error.value, self._source)  # type: ignore[arg-type]
        finally:
            os.close(descriptor)

    def _check_input(self, code: int, system_error: int) -> None:
        if code == InputError.code and self._input is not None and self._input.failure is not None:
            failure, self._input.failure = self._input.failure, None
            raise error_for(code, f"the input's read failed: {failure}") from failure
        _check(code, system_error, self.path)

    def _list(self, handle: ctypes.c_void_p) -> list[Member]:
        count = lib.vff_count(handle)
        entries = (_native.Entry * count)()
        if count:
            _check(lib.vff_entries_at(handle, 0, count, entries))
        file_name = ctypes.create_string_buffer(_native.NAME_UTF8_SIZE)
        file_name_of, problem_count = lib.vff_file_name, lib.vff_problem_count
        members = []
        # The entries' fields straight from their bytes: ctypes' own access
        # costs more than the rest of the listing.
        fields = _native.ENTRY_LAYOUT.iter_unpack(memoryview(entries).cast("B"))
        for index, (offset, length, name_length, raw, _stored, utf8) in enumerate(fields):
            refused = file_name_of(handle, index, file_name)
            told = _problems_of(handle, index) if problem_count(handle, index) else ()
            members.append(Member(
                index=index,
                name=utf8.split(b"\0", 1)[0].decode("utf-8"),
                raw_name=raw[:name_length],
                offset=offset,
                length=length if length > 0 else 0,
                file_name=None if refused else file_name.value.decode("utf-8"),
                problems=frozenset(told),
                problem_list=told,
                _contents=self._contents,
            ))
        return members

    @property
    def path(self) -> PathLike | None:
        """The folder file's path, or None when opened over bytes or a file object."""
        return self._source if isinstance(self._source, (str, os.PathLike)) else None

    # The handle for a read, held until _release; ValueError once closed.
    def _acquire(self) -> ctypes.c_void_p:
        with self._state:
            while self._reopening:
                self._state.wait()
            if not self._handle:
                raise ValueError("the folder file is closed")
            self._readers += 1
            thread = threading.get_ident()
            self._reading[thread] = self._reading.get(thread, 0) + 1
            return self._handle

    def _release(self) -> None:
        with self._state:
            self._readers -= 1
            thread = threading.get_ident()
            self._reading[thread] -= 1
            if not self._reading[thread]:
                del self._reading[thread]
            if self._readers == 0:
                self._state.notify_all()

    def _refuse_inside_a_read(self) -> None:
        # Called with _state held: a close from within a read of this thread
        # (a file object's read calling it) would wait for itself.
        if threading.get_ident() in self._reading:
            raise RuntimeError("the folder file cannot be closed or changed from within one of its own reads")

    def _free(self) -> None:
        # Called with _state held: waits for the reads under way, then frees.
        self._refuse_inside_a_read()
        while self._readers:
            self._state.wait()
        if self._handle:
            lib.vff_close(self._handle)
            self._handle = ctypes.c_void_p()

    def close(self) -> None:
        """Frees the handle (and closes the file), once every read under way has
        ended; a read begun later raises ``ValueError``. Calling it again does nothing."""
        with self._state:
            while self._reopening:
                self._state.wait()
            if self._handle:
                self._refuse_inside_a_read()
                handle, self._handle = self._handle, ctypes.c_void_p()
                while self._readers:
                    self._state.wait()
                lib.vff_close(handle)

    def __enter__(self) -> Folder:
        return self

    def __exit__(self, *_exception: object) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_handle", None):
            lib.vff_close(self._handle)

    def __iter__(self) -> Iterator[Member]:
        return iter(self.members())

    def __len__(self) -> int:
        return len(self._members)

    def __contains__(self, name: object) -> bool:
        """Whether ``getmember(name)`` finds a member: ``"README.TXT" in folder``."""
        if not isinstance(name, (str, bytes)):
            return False
        try:
            self.getmember(name)
        except (NotFoundError, ValueError):  # a NUL names no member
            return False
        return True

    def members(self) -> list[Member]:
        """Every member, in directory order."""
        return list(self._members)

    def names(self) -> list[str]:
        """Every member's name, in directory order."""
        return [member.name for member in self._members]

    def getmember(self, name: str | bytes) -> Member:
        """The member whose bytes ``vff -d`` leaves in the file named ``name``;
        a name that no file gets is looked up ignoring ASCII case (of several,
        the last). Bytes are a stored name, matched exactly. Raises
        ``NotFoundError`` (a ``KeyError``) when none is."""
        if isinstance(name, bytes):
            return self._stored(_native.without_nul(name, "a member's name"))
        argument = _native.name_argument(name)
        index = ctypes.c_uint32()
        handle = self._acquire()
        try:
            code = lib.vff_find_output(handle, argument, ctypes.byref(index))
            if code == NotFoundError.code:
                code = lib.vff_find(handle, argument, ctypes.byref(index))
        finally:
            self._release()
        if code != 0:
            raise error_for(code, f"no member named {name!r}")
        return self._members[index.value]

    def _stored(self, raw_name: bytes) -> Member:
        # Of several stored alike, the one a lookup of their file name finds.
        alike = [member for member in self._members if member.raw_name == raw_name]
        if not alike:
            raise NotFoundError(f"no member stored as {raw_name!r}")
        if alike[-1].file_name is not None:
            found = self.getmember(alike[-1].file_name)
            if found.raw_name == raw_name:
                return found
        return alike[-1]

    # zipfile's names for the same.
    namelist = names
    infolist = members
    getinfo = getmember

    def _resolve(self, member: str | bytes | Member) -> Member:
        if not isinstance(member, Member):
            return self.getmember(member)
        if member._contents != self._contents:
            raise ArgumentError(f"member {member.index + 1} ({member.name}) was taken before the folder file "
                                f"was changed, or from another: take it again")
        return member

    def _read_range(self, member: Member, position: int, into: memoryview) -> None:
        member = self._resolve(member)
        if len(into) == 0:
            return
        pointer = (ctypes.c_char * len(into)).from_buffer(into)
        system_error = ctypes.c_int32()
        handle = self._acquire()
        try:
            code = lib.vff_read(handle, member.index, position, pointer, len(into), ctypes.byref(system_error))
        finally:
            self._release()
        self._check_input(code, system_error.value)

    def read(self, member: str | bytes | Member) -> bytes:
        """The member's bytes, as extraction writes them (zeros past the end of the file)."""
        found = self._resolve(member)
        # A new bytes object filled before anyone sees it, as CPython fills its
        # own: no zeroed buffer to copy from.
        data = _new_bytes(None, found.length)
        system_error = ctypes.c_int32()
        handle = self._acquire()
        try:
            code = 0
            if found.length > 0:
                code = lib.vff_read(handle, found.index, 0, _bytes_buffer(data), found.length,
                                    ctypes.byref(system_error))
        finally:
            self._release()
        self._check_input(code, system_error.value)
        return data

    def readinto(self, member: str | bytes | Member, buffer: bytearray | memoryview) -> int:
        """Copies the member's bytes into the start of ``buffer``, which must hold
        them all; returns their number. No memory is allocated."""
        found = self._resolve(member)
        view = memoryview(buffer).cast("B")
        if len(view) < found.length:
            raise ValueError(f"the buffer holds {len(view)} bytes, the member {found.length}")
        self._read_range(found, 0, view[:found.length])
        return found.length

    def open(self, member: str | bytes | Member) -> MemberStream:
        """The member as a seekable, read-only binary stream."""
        return MemberStream(self, self._resolve(member))

    def extract(self, member: str | bytes | Member, directory: PathLike = ".") -> str:
        """Writes the member into ``directory`` (made with its parents where
        missing) under the name extraction gives it, as ``vff -d`` does, and
        returns the file's path. See ``extractall`` for how. A name extraction
        refuses raises ``ArgumentError``; the folder file itself is never
        written over."""
        found = self._resolve(member)
        if found.file_name is None:
            raise ArgumentError(f"member {found.index + 1}: extraction refuses its name {found.name!r}")
        from vff._extract import Extraction

        with Extraction(self, directory) as extraction:
            return extraction.write(found)

    def extractall(self, directory: PathLike = ".", filter: Callable[[Member], bool] | None = None,
                   allow_overlap: bool = False) -> list[str]:
        """Extracts every member that ``filter`` accepts (all by default) and that
        ``vff -d`` writes, in directory order, as it does: of members with the
        same file name the last one stays. Returns the paths written.

        Past ``vff -d``'s output limits (members sharing the folder file's
        bytes, or reading far past its end, would write much more than it
        holds) it raises ``RefusedError`` with vff's cause and figures, before
        anything is written; ``allow_overlap=True`` lifts them, as
        ``--allow-overlap`` does.

        ``directory`` is made, with its parents, where it is missing. Each
        member is written into a file without a name (a hidden one where the
        file system makes none) and given its name once whole, replacing a
        file or a link there, never writing through a link, never over the
        folder file being read, and never over a directory. Modes are those
        of a new file under the umask, as ``vff -d`` gives. Nothing is synced
        to the disk: a program killed at any point leaves every member's
        file whole, or as it was before (and, where the file system makes no
        nameless files, perhaps a hidden ``.vff-`` file beside them); after a
        crash of the system, the files written last may be missing or
        empty, as the file system left them."""
        from vff._extract import Extraction

        chosen = self._extracted(filter)
        if not allow_overlap:
            self._check_output(None if filter is None else chosen)
        written: dict[str, None] = {}
        with Extraction(self, directory) as extraction:
            for member in chosen:
                written[extraction.write(member)] = None
        return list(written)

    def _extracted(self, filter: Callable[[Member], bool] | None = None) -> list[Member]:
        """The members vff -d writes that ``filter`` accepts, in directory order."""
        handle = self._acquire()
        try:
            return [member for member in self._members
                    if lib.vff_is_extracted(handle, member.index) and (filter is None or filter(member))]
        finally:
            self._release()

    def _check_output(self, members: list[Member] | None) -> None:
        """Raises RefusedError where extracting ``members`` (None: every one vff
        -d writes) passes vff -d's output limits."""
        indices = None if members is None else (ctypes.c_uint32 * len(members))(*(m.index for m in members))
        output = _native.Output()
        text = ctypes.create_string_buffer(4096)
        handle = self._acquire()
        try:
            code = lib.vff_output_check(handle, indices, 0 if members is None else len(members), ctypes.byref(output),
                                        text, len(text))
        finally:
            self._release()
        if code == RefusedError.code:
            reasons = text.value.decode("utf-8", "replace").splitlines()
            shown = f"{os.fspath(self.path)}: " if self.path is not None else ""
            raise RefusedError(shown + "; ".join(reasons), reasons)
        _check(code)

    def edit(self) -> Edit:
        """A context manager that changes this folder file: its changes are
        written at once when the block ends, or not at all if it raises.
        Afterwards this ``Folder`` shows the new contents. The file changed is
        the one opened, wherever the current directory is now."""
        from vff._edit import Edit

        if self._absolute is None:
            raise ValueError("a folder file opened from bytes or a file object has no file to change")
        return Edit(self._absolute, self)

    def _suspend(self) -> None:
        """Closes the handle for an edit's commit: reads under way end first,
        and new ones wait for _resume."""
        with self._state:
            self._refuse_inside_a_read()
            self._reopening = True
            self._free()

    def _resume(self) -> None:
        """Opens the (changed) file again, after _suspend."""
        try:
            self._open()
        finally:
            with self._state:
                self._reopening = False
                self._state.notify_all()


def open(source: Source, cut_directory: bool = False) -> Folder:  # noqa: A001 - as zipfile's ZipFile and tarfile.open
    """Opens a folder file from a path, bytes, or a binary file object that can
    seek. A directory cut short by the end of the file raises
    ``TruncatedError``, unless ``cut_directory`` is true: then its whole
    entries are the members, as ``vff -d`` extracts them, with a
    ``directory_past_end`` problem in ``Folder.problems``."""
    return Folder(source, cut_directory)


__all__ = ["Folder", "Member", "MemberStream", "Problem", "open", "Error"]
