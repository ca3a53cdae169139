"""Tarnvolde folder files from Python, through libvff.

A folder file is a 64-byte header, a directory of 32-byte entries and the
members' bytes. This package reads and writes them in the shape of the
standard library's ``zipfile`` and ``tarfile``::

    import vff

    with vff.open("orvimap.tv1") as folder:
        for member in folder:
            print(member.name, member.length)
        text = folder.read("README.TXT")
        with folder.edit() as edit:
            edit.replace("README.TXT", text.replace(b"old", b"new"))

``vff.create(path, members)`` makes a new folder file; ``vff.edit(path)``
changes one without opening it, and makes it where none is yet. Every failure is a
``vff.Error``; the system's refusals are ``OSError`` too, of the subclass
their error number maps to (``FileNotFoundError``...). ``python3 -m vff``
lists, tests and extracts folder files as ``vff`` does.
"""

from vff._edit import Edit, create, edit
from vff._errors import (
    ArgumentError,
    Error,
    InputError,
    NoMemoryError,
    NotFolderError,
    NotFoundError,
    OffsetBoundError,
    RefusedError,
    SystemRefusedError,
    TruncatedError,
)
from vff._folder import Folder, Member, MemberStream, Problem, open
from vff._native import lib as _lib
from vff._version import __version__

#: The version of libvff in use, such as "1.1.0".
library_version: str = _lib.vff_version().decode()

__all__ = [
    "ArgumentError",
    "Edit",
    "Error",
    "Folder",
    "InputError",
    "Member",
    "MemberStream",
    "NoMemoryError",
    "NotFolderError",
    "NotFoundError",
    "OffsetBoundError",
    "Problem",
    "RefusedError",
    "SystemRefusedError",
    "TruncatedError",
    "__version__",
    "create",
    "edit",
    "library_version",
    "open",
]
