"""Extraction into a directory, as ``vff -d`` does it: each member written
into a file without a name, given its name once whole."""

from __future__ import annotations

import ctypes
import errno
import os
import secrets
import stat
import sys
from typing import TYPE_CHECKING

from vff._errors import ArgumentError, Error, system_error_of
from vff._native import lib

if TYPE_CHECKING:
    from vff._folder import Folder, Member, PathLike

# A write of more than this takes far longer per byte than several of it.
_PIECE = 1 << 20
_NEW_FILE = 0o666  # less the umask, as every program's new files
_CLOEXEC = getattr(os, "O_CLOEXEC", 0) | getattr(os, "O_BINARY", 0) | getattr(os, "O_NOINHERIT", 0)
_NO_FOLLOW = getattr(os, "O_NOFOLLOW", 0)
# Where a directory can be held open, every name is taken relative to it,
# so that the directory written into stays the one made or found.
_AT = os.open in os.supports_dir_fd and os.link in os.supports_dir_fd and hasattr(os, "O_DIRECTORY")
# A file made without a name, given one through /proc once it is whole.
_UNNAMED = _AT and hasattr(os, "O_TMPFILE") and os.path.isdir("/proc/self/fd")
_AT_EMPTY_PATH = 0x1000


def _linkat() -> ctypes._CFuncPtr | None:
    """The C library's linkat, for AT_EMPTY_PATH, which os.link lacks: a
    quarter cheaper than a path through /proc."""
    if not _UNNAMED or not sys.platform.startswith("linux"):
        return None
    function = ctypes.CDLL(None, use_errno=True).linkat
    function.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
    function.restype = ctypes.c_int
    return function


_LINKAT = _linkat()


class Extraction:
    """Members written into one directory while the folder's handle is held."""

    def __init__(self, folder: Folder, directory: PathLike) -> None:
        self._folder = folder
        self._directory = directory
        self._dir: int | None = None
        self._unnamed = _UNNAMED
        self._empty_path = _LINKAT
        self._buffer = bytearray(0)
        self._pointer: ctypes.Array[ctypes.c_char] | None = None

    def __enter__(self) -> Extraction:
        self._handle = self._folder._acquire()
        try:
            os.makedirs(self._directory, exist_ok=True)
            if _AT:
                self._dir = os.open(self._directory, os.O_RDONLY | os.O_DIRECTORY | _CLOEXEC)
        except OSError as failure:
            self._folder._release()
            raise system_error_of(failure, self._directory) from None
        except BaseException:
            self._folder._release()
            raise
        return self

    def __exit__(self, *_exception: object) -> None:
        if self._dir is not None:
            os.close(self._dir)
        self._folder._release()

    def write(self, member: Member) -> str:
        """Writes the member under its file name; returns the path."""
        assert member.file_name is not None
        target = os.path.join(self._directory, member.file_name)
        try:
            self._write(member, member.file_name, target)
        except Error:
            raise
        except OSError as failure:
            raise system_error_of(failure, target) from None
        return target

    def _at(self, name: str) -> str:
        return name if self._dir is not None else os.path.join(self._directory, name)

    def _write(self, member: Member, name: str, target: str) -> None:
        descriptor, temporary = self._new_file()
        try:
            self._fill(descriptor, member)
            if temporary is None:
                try:
                    self._link(descriptor, name)
                    return
                except FileExistsError:
                    pass
                self._check_replaceable(name, target)
                temporary = self._link_temporary(descriptor)
            else:
                self._check_replaceable(name, target)
            os.replace(self._at(temporary), self._at(name), src_dir_fd=self._dir, dst_dir_fd=self._dir)
            temporary = None
        finally:
            os.close(descriptor)
            if temporary is not None:
                os.unlink(self._at(temporary), dir_fd=self._dir)

    def _new_file(self) -> tuple[int, str | None]:
        """A new file's descriptor, and its temporary name where it has one."""
        if self._unnamed:
            try:
                return os.open(".", os.O_RDWR | os.O_TMPFILE | _CLOEXEC, _NEW_FILE, dir_fd=self._dir), None
            except OSError as failure:
                # A file system without nameless files says so in one of these.
                if failure.errno not in (errno.EOPNOTSUPP, errno.EISDIR, errno.EINVAL, errno.ENOTSUP):
                    raise
                self._unnamed = False
        while True:
            name = ".vff-" + secrets.token_hex(4)
            try:
                flags = os.O_RDWR | os.O_CREAT | os.O_EXCL | _NO_FOLLOW | _CLOEXEC
                return os.open(self._at(name), flags, _NEW_FILE, dir_fd=self._dir), name
            except FileExistsError:
                continue

    def _link(self, descriptor: int, name: str) -> None:
        if self._empty_path is not None:
            if self._empty_path(descriptor, b"", self._dir, os.fsencode(name), _AT_EMPTY_PATH) == 0:
                return
            number = ctypes.get_errno()
            # Without the right to, the kernel says ENOENT (or EPERM): the
            # path through /proc needs none.
            if number not in (errno.ENOENT, errno.EPERM, errno.EINVAL, errno.ENOSYS):
                raise OSError(number, os.strerror(number), name)
            self._empty_path = None
        os.link(f"/proc/self/fd/{descriptor}", name, dst_dir_fd=self._dir, follow_symlinks=True)

    def _link_temporary(self, descriptor: int) -> str:
        while True:
            name = ".vff-" + secrets.token_hex(4)
            try:
                self._link(descriptor, name)
                return name
            except FileExistsError:
                continue

    def _check_replaceable(self, name: str, target: str) -> None:
        """Refuses what vff -d never replaces: the folder file, a directory,
        anything but a file or a link."""
        try:
            status = os.stat(self._at(name), dir_fd=self._dir, follow_symlinks=False)
        except FileNotFoundError:
            return
        if stat.S_ISLNK(status.st_mode):
            return  # replaced, never written through
        if (status.st_dev, status.st_ino) == self._folder._identity:
            raise ArgumentError(f"{target} is the folder file being read")
        if stat.S_ISDIR(status.st_mode):
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), target)
        if not stat.S_ISREG(status.st_mode):
            raise FileExistsError(errno.EEXIST, os.strerror(errno.EEXIST), target)

    def _fill(self, descriptor: int, member: Member) -> None:
        if member.length == 0:
            return
        if member.length > len(self._buffer):
            self._buffer = bytearray(min(max(member.length, 1 << 16), _PIECE))
            self._pointer = (ctypes.c_char * len(self._buffer)).from_buffer(self._buffer)
        view = memoryview(self._buffer)
        system_error = ctypes.c_int32()
        for position in range(0, member.length, len(self._buffer)):
            size = min(len(self._buffer), member.length - position)
            code = lib.vff_read(self._handle, member.index, position, self._pointer, size, ctypes.byref(system_error))
            self._folder._check_input(code, system_error.value)
            piece = view[:size]
            while piece:
                piece = piece[os.write(descriptor, piece):]
