"""Reading a folder file: ``vff.open``, ``Folder``, ``Member`` and a member's stream."""

from __future__ import annotations

import ctypes
import io
import os
import tempfile
import threading
from collections.abc import Callable, Iterator
from dataclasses import dataclass
from typing import IO, TYPE_CHECKING, Union

from vff import _native
from vff._errors import Error, InputError, error_for
from vff._native import lib

if TYPE_CHECKING:
    from vff._edit import Edit

PathLike = Union[str, "os.PathLike[str]"]
Source = Union[PathLike, bytes, bytearray, memoryview, IO[bytes]]

# The problems' words, as vff --json spells them.
_PROBLEMS = (
    (1, "bad_record_number"),
    (2, "data_past_end"),
    (4, "refused_name"),
    (8, "duplicate_name"),
)


@dataclass(frozen=True)
class Member:
    """One directory entry of a folder file.

    ``name`` is the stored name as text (code page 437 decoded), ``raw_name``
    its stored bytes; ``file_name`` the name extraction writes it under, or
    None where extraction refuses it. ``offset`` and ``length`` are the data
    offset and the member's length in bytes (0 for a stored length of 0 or
    less). ``problems`` holds words for what is wrong with it:
    ``bad_record_number`` (a byte outside offsets 0 to 2,147,483,646, which
    cannot be read), ``data_past_end`` (bytes past the end of the folder
    file, read as zeros), ``refused_name`` and ``duplicate_name`` (a later
    member is extracted under the same name).
    """

    index: int
    name: str
    raw_name: bytes
    offset: int
    length: int
    file_name: str | None
    problems: frozenset[str]


_new_bytes = ctypes.pythonapi.PyBytes_FromStringAndSize
_new_bytes.restype = ctypes.py_object
_new_bytes.argtypes = [ctypes.c_char_p, ctypes.c_ssize_t]
_bytes_buffer = ctypes.pythonapi.PyBytes_AsString
_bytes_buffer.restype = ctypes.c_void_p
_bytes_buffer.argtypes = [ctypes.py_object]


def _check(code: int, system_error: int = 0, filename: PathLike | None = None) -> None:
    if code != 0:
        raise error_for(code, lib.vff_strerror(code).decode(), system_error, filename)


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
    from several threads at once. Close it, or use it in a ``with`` block.
    """

    def __init__(self, source: Source) -> None:
        self._source = source
        self._handle = ctypes.c_void_p()
        self._input: _CallbackInput | None = None
        self._members: list[Member] = []
        self._open()

    def _open(self) -> None:
        system_error = ctypes.c_int32()
        if isinstance(self._source, (str, os.PathLike)):
            code = lib.vff_open_path(_native.path_argument(self._source), ctypes.byref(self._handle),
                                     ctypes.byref(system_error))
            _check(code, system_error.value, self._source)
        else:
            self._input = _CallbackInput(self._source)
            code = lib.vff_open_input(ctypes.byref(self._input.structure), ctypes.byref(self._handle),
                                      ctypes.byref(system_error))
            self._check_input(code, system_error.value)
        self._members = [self._member(index) for index in range(lib.vff_count(self._handle))]

    def _check_input(self, code: int, system_error: int) -> None:
        if code == InputError.code and self._input is not None and self._input.failure is not None:
            failure, self._input.failure = self._input.failure, None
            raise error_for(code, f"the input's read failed: {failure}") from failure
        _check(code, system_error, self.path)

    def _member(self, index: int) -> Member:
        entry = _native.Entry()
        _check(lib.vff_entry_at(self._handle, index, ctypes.byref(entry)))
        file_name = ctypes.create_string_buffer(_native.NAME_UTF8_SIZE)
        refused = lib.vff_file_name(self._handle, index, file_name)
        problems = ctypes.c_uint32()
        _check(lib.vff_problems(self._handle, index, ctypes.byref(problems)))
        return Member(
            index=index,
            name=entry.name_utf8.decode("utf-8"),
            raw_name=bytes(entry.raw[:entry.name_length]),
            offset=entry.data_offset,
            length=max(entry.data_length, 0),
            file_name=None if refused else file_name.value.decode("utf-8"),
            problems=frozenset(word for bit, word in _PROBLEMS if problems.value & bit),
        )

    @property
    def path(self) -> PathLike | None:
        """The folder file's path, or None when opened over bytes or a file object."""
        return self._source if isinstance(self._source, (str, os.PathLike)) else None

    def close(self) -> None:
        """Frees the handle (and closes the file). Calling it again does nothing."""
        if self._handle:
            lib.vff_close(self._handle)
            self._handle = ctypes.c_void_p()

    def __enter__(self) -> Folder:
        return self

    def __exit__(self, *_exception: object) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()

    def __iter__(self) -> Iterator[Member]:
        return iter(self.members())

    def __len__(self) -> int:
        return len(self._members)

    def members(self) -> list[Member]:
        """Every member, in directory order."""
        return list(self._members)

    def names(self) -> list[str]:
        """Every member's name, in directory order."""
        return [member.name for member in self._members]

    def getmember(self, name: str) -> Member:
        """The member that extraction writes under ``name`` (ignoring ASCII case);
        of several, the last. Raises ``NotFoundError`` (a ``KeyError``) when none is."""
        self._require_open()
        index = ctypes.c_uint32()
        code = lib.vff_find(self._handle, name.encode("utf-8", "surrogateescape"), ctypes.byref(index))
        if code != 0:
            raise error_for(code, f"no member named {name!r}")
        return self._members[index.value]

    def _resolve(self, member: str | Member) -> Member:
        return self.getmember(member) if isinstance(member, str) else self._members[member.index]

    def _require_open(self) -> None:
        if not self._handle:
            raise ValueError("the folder file is closed")

    def _read_range(self, member: Member, position: int, into: memoryview) -> None:
        self._require_open()
        if len(into) == 0:
            return
        pointer = (ctypes.c_char * len(into)).from_buffer(into)
        system_error = ctypes.c_int32()
        code = lib.vff_read(self._handle, member.index, position, pointer, len(into), ctypes.byref(system_error))
        self._check_input(code, system_error.value)

    def read(self, member: str | Member) -> bytes:
        """The member's bytes, as extraction writes them (zeros past the end of the file)."""
        found = self._resolve(member)
        self._require_open()
        # A new bytes object filled before anyone sees it, as CPython fills its
        # own: no zeroed buffer to copy from.
        data = _new_bytes(None, found.length)
        if found.length > 0:
            system_error = ctypes.c_int32()
            code = lib.vff_read(self._handle, found.index, 0, _bytes_buffer(data), found.length,
                                ctypes.byref(system_error))
            self._check_input(code, system_error.value)
        return data

    def readinto(self, member: str | Member, buffer: bytearray | memoryview) -> int:
        """Copies the member's bytes into the start of ``buffer``, which must hold
        them all; returns their number. No memory is allocated."""
        found = self._resolve(member)
        view = memoryview(buffer).cast("B")
        if len(view) < found.length:
            raise ValueError(f"the buffer holds {len(view)} bytes, the member {found.length}")
        self._read_range(found, 0, view[:found.length])
        return found.length

    def open(self, member: str | Member) -> MemberStream:
        """The member as a seekable, read-only binary stream."""
        return MemberStream(self, self._resolve(member))

    def extract(self, member: str | Member, directory: PathLike = ".") -> str:
        """Writes the member into ``directory`` under the name extraction gives it,
        whole or not at all, and returns the file's path. A name extraction
        refuses raises ``ArgumentError``; the folder file itself is never written over."""
        found = self._resolve(member)
        if found.file_name is None:
            raise error_for(7, f"member {found.index + 1}: extraction refuses its name {found.name!r}")
        target = os.path.join(directory, found.file_name)
        if self.path is not None and os.path.lexists(target) and os.path.samefile(target, self.path):
            raise error_for(7, f"{target} is the folder file being read")
        with tempfile.NamedTemporaryFile(dir=directory, prefix=".vff-", delete=False) as temporary:
            try:
                with self.open(found) as stream:
                    while chunk := stream.read(1 << 20):
                        temporary.write(chunk)
                temporary.flush()
                os.fsync(temporary.fileno())
            except BaseException:
                temporary.close()
                os.unlink(temporary.name)
                raise
        # A link at the name is replaced, never written through.
        os.replace(temporary.name, target)
        return target

    def extractall(self, directory: PathLike = ".", filter: Callable[[Member], bool] | None = None) -> list[str]:
        """Extracts every member that ``filter`` accepts (all by default) and whose
        name and bytes can be extracted, in directory order, as ``vff -d`` does:
        of members with the same file name the last one stays. Returns the paths written."""
        written: dict[str, None] = {}
        for member in self._members:
            if member.file_name is None or "bad_record_number" in member.problems:
                continue
            if filter is None or filter(member):
                written[self.extract(member, directory)] = None
        return list(written)

    def edit(self) -> Edit:
        """A context manager that changes this folder file: its changes are
        written at once when the block ends, or not at all if it raises.
        Afterwards this ``Folder`` shows the new contents."""
        from vff._edit import Edit

        if self.path is None:
            raise ValueError("a folder file opened from bytes or a file object has no file to change")
        return Edit(self.path, self)

    def _reopen(self) -> None:
        self.close()
        self._open()


def open(source: Source) -> Folder:  # noqa: A001 - the module's function, as zipfile's ZipFile and tarfile.open
    """Opens a folder file from a path, bytes, or a binary file object that can seek."""
    return Folder(source)


__all__ = ["Folder", "Member", "MemberStream", "open", "Error"]
