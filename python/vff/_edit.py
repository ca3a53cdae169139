"""Writing folder files: ``vff.create``, ``vff.edit`` and ``Folder.edit``, over libvff's writer."""

from __future__ import annotations

import ctypes
import os
from collections.abc import Iterable, Mapping
from typing import IO, TYPE_CHECKING, Union

from vff import _native
from vff._errors import ArgumentError, Error, error_for
from vff._native import lib

if TYPE_CHECKING:
    from vff._folder import Folder, PathLike

#: A member's bytes: bytes itself, the path of a file, or a binary file
#: object that can seek, read when the changes are written.
Data = Union[bytes, bytearray, memoryview, str, "os.PathLike[str]", IO[bytes]]


_text = _native.name_argument


class Edit:
    """Changes to one folder file, written at once by ``commit``, or never.

    As a context manager (``with folder.edit() as edit:``) it commits when the
    block ends and aborts if the block raises. Nothing is read or written
    before the commit; a refused change raises ``RefusedError`` there, with
    the folder file left as it was.
    """

    def __init__(self, path: PathLike, folder: Folder | None = None, new: bool = False) -> None:
        self._path = path if folder is None or folder.path is None else folder.path
        self._folder = folder
        self._handle = ctypes.c_void_p()
        self._inputs: list[object] = []  # kept alive until the commit reads them
        opening = lib.vff_writer_new if new else lib.vff_writer_open
        self._check(opening(_native.path_argument(path), ctypes.byref(self._handle)))

    def _check(self, code: int, system_error: int = 0) -> None:
        if code == 0:
            return
        refusal = lib.vff_writer_refusal(self._handle).decode("utf-8", "replace") if self._handle else ""
        failure = next((i.failure for i in self._inputs if getattr(i, "failure", None) is not None), None)
        error = error_for(code, lib.vff_strerror(code).decode(), system_error, self._path, refusal)
        raise error from failure

    def _require_open(self) -> None:
        if not self._handle:
            raise ValueError("the edit is committed or aborted")

    def add(self, name: str, data: Data) -> None:
        """Puts a member: over the member extracted under ``name`` (ignoring
        ASCII case), or as a new one after the last, as ``vff -r`` does."""
        self._require_open()
        if isinstance(data, (bytes, bytearray, memoryview)):
            view = memoryview(data).cast("B")
            buffer = (ctypes.c_char * len(view)).from_buffer_copy(view) if len(view) else None
            self._check(lib.vff_writer_put_bytes(self._handle, _text(name), buffer, len(view)))
        elif isinstance(data, (str, os.PathLike)):
            self._check(lib.vff_writer_put_path(self._handle, _text(name), _native.path_argument(data)))
        else:
            from vff._folder import _CallbackInput

            source = _CallbackInput(data)
            self._inputs.append(source)
            self._check(lib.vff_writer_put_input(self._handle, _text(name), ctypes.byref(source.structure)))

    def replace(self, name: str, data: Data) -> None:
        """Puts the bytes of the existing member ``name``; ``NotFoundError`` when
        the folder file has none (a missing file has none)."""
        if self._folder is not None:
            self._folder.getmember(name)
        else:
            self._require_member(name)
        self.add(name, data)

    def _require_member(self, name: str) -> None:
        from vff._errors import NotFoundError
        from vff._folder import open as open_folder

        try:
            with open_folder(self._path) as folder:
                folder.getmember(name)
        except FileNotFoundError:
            raise NotFoundError(f"no member named {name!r}") from None

    def remove(self, name: str) -> None:
        """Removes the member extracted under ``name``."""
        self._require_open()
        self._check(lib.vff_writer_remove(self._handle, _text(name)))

    def rename(self, old: str, new: str) -> None:
        """Renames the member extracted under ``old`` to ``new``."""
        self._require_open()
        self._check(lib.vff_writer_rename(self._handle, _text(old), _text(new)))

    def compact(self) -> None:
        """Leaves out every byte that no member reads when the changes are written."""
        self._require_open()
        self._check(lib.vff_writer_compact(self._handle))

    def commit(self) -> None:
        """Writes every change at once. On a refusal nothing is changed and the
        edit stays open, to abort."""
        self._require_open()
        if self._folder is not None:
            # Windows replaces no file that is open; reads under way end first.
            self._folder._suspend()
        system_error = ctypes.c_int32()
        try:
            code = lib.vff_writer_commit(self._handle, ctypes.byref(system_error))
            self._check(code, system_error.value)
            self._handle = ctypes.c_void_p()
            self._inputs.clear()
        finally:
            if self._folder is not None:
                self._folder._resume()

    def abort(self) -> None:
        """Drops every change; the folder file stays as it was."""
        lib.vff_writer_abort(self._handle)
        self._handle = ctypes.c_void_p()
        self._inputs.clear()

    def __enter__(self) -> Edit:
        return self

    def __exit__(self, kind: type[BaseException] | None, *_rest: object) -> None:
        if kind is None:
            try:
                self.commit()
            except Error:
                self.abort()
                raise
        else:
            self.abort()

    def __del__(self) -> None:
        self.abort()


def create(path: PathLike, members: Mapping[str, Data] | Iterable[tuple[str, Data] | PathLike]) -> None:
    """Writes a new folder file at ``path`` of ``members``, in their order: a
    mapping or pairs of a name and its data, or paths of files named after
    their last component, as ``vff -c`` names them; a name given again (in
    any ASCII case) puts its data over the earlier's. A folder file or an
    empty file at ``path`` is replaced once the new file is whole; anything
    else there refuses it (``RefusedError``), as ``vff -c`` does."""
    with Edit(path, new=True) as edit:
        pairs = members.items() if isinstance(members, Mapping) else members
        for item in pairs:
            if isinstance(item, tuple):
                edit.add(*item)
            else:
                edit._require_open()
                edit._check(lib.vff_writer_put_path(edit._handle, None, _native.path_argument(item)))


def edit(path: PathLike) -> Edit:
    """A context manager that changes the folder file at ``path``, as
    ``Folder.edit`` does, without opening it first: its changes are written
    at once when the block ends, or not at all if it raises. Where no file is
    at ``path``, the commit makes a new folder file of the changes (members
    added after none), as ``vff -r`` does, under the same lock as every
    writer: where another writer made one meanwhile, the changes go over what
    it left."""
    return Edit(path)


__all__ = ["ArgumentError", "Data", "Edit", "create", "edit"]
