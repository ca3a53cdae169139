"""Folder files made byte by byte for the tests, and the package from the build tree."""

from __future__ import annotations

import os
import struct
import subprocess
import sys

import pytest

MAGIC = b"Velkrune File Folder"


def entry(name: bytes, offset: int, length: int) -> bytes:
    return name.ljust(16, b"\0") + struct.pack("<ii", offset, length) + bytes(8)


def folder_bytes(members: list[tuple[bytes, bytes]], count: int | None = None) -> bytes:
    """A folder file of the members back to back after the directory;
    ``count`` overrides the stored count."""
    header = bytearray(64)
    header[0:20] = MAGIC
    header[34:36] = struct.pack("<h", len(members) if count is None else count)
    offset = 64 + 32 * len(members)
    directory, data = b"", b""
    for name, body in members:
        directory += entry(name, offset, len(body))
        data += body
        offset += len(body)
    return bytes(header) + directory + data


SAMPLE = [(b"README.TXT", b"read me\n"), (b"MAP01.DAT", bytes(range(256)) * 3), (b"EMPTY", b"")]


@pytest.fixture
def sample(tmp_path):
    path = tmp_path / "sample.tv1"
    path.write_bytes(folder_bytes(SAMPLE))
    return path


@pytest.fixture
def vff_program():
    """The built vff, whose behaviour the package's is held to."""
    program = os.environ.get("VFF_PROGRAM")
    if not program:
        pytest.skip("VFF_PROGRAM names no built vff")
    return program


def run_python(code: str, **environment: str) -> subprocess.CompletedProcess[str]:
    """Runs code in a new interpreter that imports the package as this one does."""
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120,
                          env={**os.environ, **environment})


@pytest.fixture
def opened_sample():
    import vff

    with vff.open(folder_bytes(SAMPLE)) as folder:
        yield folder


def odd_folder_files() -> dict[str, bytes]:
    """Folder files with what vff tells apart: names equal exactly and by
    case, a refused name, data past the end, a member beyond the offset
    bound, a cut directory."""
    bound = entry(b"FAR.DAT", 2**31 - 2, 4)
    dup = folder_bytes([(b"DUP.DAT", b"1"), (b"dup.dat", b"22"), (b"X.DAT", b"333"), (b"X.DAT", b"4444")])
    return {
        "sample": folder_bytes(SAMPLE),
        "duplicates": dup,
        "odd": folder_bytes([(b"A.DAT", b"abc"), (b"a.dat", b"xy"), (b"X*", b"1"), (b"A.DAT ", b"q"),
                             (b"", b"nameless"), (b"\x8eRGER.TXT", b"cp437"), (b"CUT", b"123456")])[:-2],
        "bad record last": folder_bytes([(b"X.DAT", b"good"), (b"X.DAT", b"")])[:64 + 32] + bound.replace(b"FAR", b"X") +
                           b"good",
        "cut directory": folder_bytes([(b"A", b"1"), (b"B", b"2")])[:100],
        "empty": folder_bytes([]),
    }
