"""libvff through ctypes: the library found and its functions declared.

The library is looked for beside the package, then where the build or the
installation put it (``_location``, written by CMake), then where the system
keeps libraries, so that the same files serve a build tree, a prefix and a
Debian package.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import struct
import sys
import sysconfig
from pathlib import Path

from vff import _location

NAME_SIZE = 13
NAME_UTF8_SIZE = 37

_FILE_NAME = "vff.dll" if sys.platform == "win32" else "libvff.so.1"


class Entry(ctypes.Structure):
    _fields_ = [
        ("data_offset", ctypes.c_int32),
        ("data_length", ctypes.c_int32),
        ("name_length", ctypes.c_uint32),
        ("raw", ctypes.c_uint8 * 32),
        ("name", ctypes.c_char * NAME_SIZE),
        ("name_utf8", ctypes.c_char * NAME_UTF8_SIZE),
    ]


# The same, as struct reads a whole array of them.
ENTRY_LAYOUT = struct.Struct(f"=iiI32s{NAME_SIZE}s{NAME_UTF8_SIZE}s{ctypes.sizeof(Entry) - Entry.name_utf8.offset - NAME_UTF8_SIZE}x")
assert ENTRY_LAYOUT.size == ctypes.sizeof(Entry) and Entry.raw.offset == 12 and Entry.name.offset == 44


SIZE_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint64))
READ_AT_CALLBACK = ctypes.CFUNCTYPE(
    ctypes.c_int, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_void_p, ctypes.c_uint32, ctypes.POINTER(ctypes.c_uint32)
)


class Input(ctypes.Structure):
    _fields_ = [("context", ctypes.c_void_p), ("size", SIZE_CALLBACK), ("read_at", READ_AT_CALLBACK)]


def _prefix_libraries(prefix: Path) -> list[Path]:
    if sys.platform == "win32":
        return [prefix / "bin", prefix]
    multiarch = sysconfig.get_config_var("MULTIARCH")
    return ([prefix / "lib" / multiarch] if multiarch else []) + [prefix / "lib", prefix / "lib64"]


def _candidates() -> list[str]:
    here = Path(__file__).resolve().parent
    places = [here] + [here / relative for relative in _location.LIBRARY_DIRECTORIES]
    # Installed by pip: the lib of the prefix that holds the package
    # (PREFIX/lib/pythonX.Y/site-packages/vff), then the environment's.
    prefixes = [here.parents[3]] if len(here.parents) > 3 else []
    for prefix in (sys.prefix, sys.base_prefix):
        if Path(prefix) not in prefixes:
            prefixes.append(Path(prefix))
    for prefix in prefixes:
        places += _prefix_libraries(prefix)
    found = [str(place / _FILE_NAME) for place in places if (place / _FILE_NAME).exists()]
    # Then wherever the system's loader looks (LD_LIBRARY_PATH, its cache...).
    return found + [_FILE_NAME]


def _load() -> ctypes.CDLL:
    failures = []
    for candidate in _candidates():
        try:
            return ctypes.CDLL(candidate)
        except OSError as error:
            failures.append(str(error))
    raise ImportError("libvff was not found: " + "; ".join(failures))


lib = _load()

_folder_p = ctypes.c_void_p
_writer_p = ctypes.c_void_p
_error = ctypes.c_int
_int32_p = ctypes.POINTER(ctypes.c_int32)
_uint32_p = ctypes.POINTER(ctypes.c_uint32)


def _declare(name: str, result: object, *arguments: object) -> None:
    function = getattr(lib, name)
    function.restype = result
    function.argtypes = arguments


_declare("vff_open_path", _error, ctypes.c_char_p, ctypes.POINTER(_folder_p), _int32_p)
_declare("vff_open_input", _error, ctypes.POINTER(Input), ctypes.POINTER(_folder_p), _int32_p)
_declare("vff_close", None, _folder_p)
_declare("vff_count", ctypes.c_uint32, _folder_p)
_declare("vff_entry_at", _error, _folder_p, ctypes.c_uint32, ctypes.POINTER(Entry))
_declare("vff_find", _error, _folder_p, ctypes.c_char_p, _uint32_p)
_declare("vff_read", _error, _folder_p, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_void_p, ctypes.c_uint32, _int32_p)
_declare("vff_strerror", ctypes.c_char_p, _error)
_declare("vff_version", ctypes.c_char_p)
_declare("vff_file_name", _error, _folder_p, ctypes.c_uint32, ctypes.c_char_p)


def without_nul(text: bytes, what: str) -> bytes:
    # C would read the text only up to the NUL and act on another name.
    if b"\0" in text:
        raise ValueError(f"embedded null byte in {what}")
    return text


def path_argument(path: str | os.PathLike[str]) -> bytes:
    """A path as libvff takes it: UTF-8 on Windows, the system's bytes elsewhere."""
    if sys.platform == "win32":
        return without_nul(os.fspath(path).encode("utf-8"), "a path")
    return without_nul(os.fsencode(path), "a path")


def name_argument(name: str) -> bytes:
    """A member's name as libvff takes it: UTF-8 text."""
    return without_nul(name.encode("utf-8", "surrogateescape"), "a member's name")


_declare("vff_writer_new", _error, ctypes.c_char_p, ctypes.POINTER(_writer_p))
_declare("vff_writer_open", _error, ctypes.c_char_p, ctypes.POINTER(_writer_p))
_declare("vff_writer_put_bytes", _error, _writer_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_size_t)
_declare("vff_writer_put_path", _error, _writer_p, ctypes.c_char_p, ctypes.c_char_p)
_declare("vff_writer_put_input", _error, _writer_p, ctypes.c_char_p, ctypes.POINTER(Input))
_declare("vff_writer_remove", _error, _writer_p, ctypes.c_char_p)
_declare("vff_writer_rename", _error, _writer_p, ctypes.c_char_p, ctypes.c_char_p)
_declare("vff_writer_compact", _error, _writer_p)
_declare("vff_writer_commit", _error, _writer_p, _int32_p)
_declare("vff_writer_refusal", ctypes.c_char_p, _writer_p)
_declare("vff_writer_abort", None, _writer_p)

# 1.2: the survey's answers.
KIND_SIZE = 32
WHOLE_FOLDER = 0xFFFFFFFF
OPEN_CUT_DIRECTORY = 1
SEVERITIES = ("error", "warning", "note")


class Problem(ctypes.Structure):
    _fields_ = [
        ("severity", ctypes.c_int),
        ("other", ctypes.c_int32),
        ("kind", ctypes.c_char * KIND_SIZE),
        ("text", ctypes.c_char_p),
    ]


class Output(ctypes.Structure):
    _fields_ = [("shared", ctypes.c_uint64), ("zeros", ctypes.c_uint64)]


_declare("vff_problem_count", ctypes.c_uint32, _folder_p, ctypes.c_uint32)
_declare("vff_problem_at", _error, _folder_p, ctypes.c_uint32, ctypes.c_uint32, ctypes.POINTER(Problem))
_declare("vff_open_path_with", _error, ctypes.c_char_p, ctypes.c_uint32, ctypes.POINTER(_folder_p), _int32_p)
_declare("vff_open_input_with", _error, ctypes.POINTER(Input), ctypes.c_uint32, ctypes.POINTER(_folder_p), _int32_p)
_declare("vff_entries_at", _error, _folder_p, ctypes.c_uint32, ctypes.c_uint32, ctypes.POINTER(Entry))
_declare("vff_find_output", _error, _folder_p, ctypes.c_char_p, _uint32_p)
_declare("vff_is_extracted", ctypes.c_int, _folder_p, ctypes.c_uint32)
_declare("vff_output_check", _error, _folder_p, _uint32_p, ctypes.c_uint32, ctypes.POINTER(Output), ctypes.c_char_p,
         ctypes.c_size_t)
