"""Reading through vff.open: over a path, bytes and a file object alike."""

from __future__ import annotations

import errno
import io
import os
import threading

import pytest

import vff
from conftest import SAMPLE, entry, folder_bytes


@pytest.fixture(params=["path", "bytes", "file"])
def opened(request, tmp_path):
    """Opens folder file bytes the way the parameter says."""
    def open_bytes(data: bytes) -> vff.Folder:
        if request.param == "path":
            path = tmp_path / "folder.tv1"
            path.write_bytes(data)
            return vff.open(path)
        if request.param == "bytes":
            return vff.open(data)
        return vff.open(io.BytesIO(data))
    return open_bytes


def test_members_names_and_bytes(opened):
    with opened(folder_bytes(SAMPLE)) as folder:
        assert folder.names() == ["README.TXT", "MAP01.DAT", "EMPTY"]
        assert [m.name for m in folder] == folder.names()
        first = folder.members()[0]
        assert (first.index, first.raw_name, first.offset, first.length) == (0, b"README.TXT", 160, 8)
        assert first.problems == frozenset() and first.file_name == "README.TXT"
        for name, body in SAMPLE:
            assert folder.read(name.decode()) == body
            assert folder.read(name.decode().lower()) == body
        assert folder.read(folder.members()[1]) == SAMPLE[1][1]


def test_readinto_and_stream(opened):
    body = SAMPLE[1][1]
    with opened(folder_bytes(SAMPLE)) as folder:
        buffer = bytearray(1000)
        assert folder.readinto("MAP01.DAT", buffer) == len(body)
        assert buffer[:len(body)] == body and buffer[len(body):] == bytes(1000 - len(body))
        with pytest.raises(ValueError):
            folder.readinto("MAP01.DAT", bytearray(10))
        with folder.open("MAP01.DAT") as stream:
            assert stream.seekable() and stream.readable() and not stream.writable()
            assert stream.read(4) == body[:4]
            stream.seek(-3, io.SEEK_END)
            assert stream.read() == body[-3:]
            assert stream.read() == b""
            stream.seek(100)
            part = bytearray(7)
            assert stream.readinto(part) == 7 and part == body[100:107]
            assert stream.tell() == 107


def test_odd_folder_files(opened):
    # A name outside ASCII (code page 437's 0x8E is Ä) and two that extract
    # under one name; then a member running past the end, one outside the
    # offset bound and a refused name.
    data = folder_bytes([(b"\x8eRGER.TXT", b"abc"), (b"LONG", b"xy"), (b"A", b"1"), (b"a", b"2")])
    with opened(data) as folder:
        assert folder.read("ÄRGER.TXT") == b"abc"
        assert folder.members()[0].raw_name == b"\x8eRGER.TXT"
        assert folder.read("a") == b"2"
        # On the later member, whose bytes the file of that name holds.
        assert [folder.members()[i].problems for i in (2, 3)] == [set(), {"duplicate_name_but_case"}]
    past_end = folder_bytes([(b"CUT", b"abcdef")])[:-2]
    with opened(past_end) as folder:
        assert folder.members()[0].problems == {"data_past_end"}
        assert folder.read("CUT") == b"abcd\0\0"
    bound = folder_bytes([(b"FAR", b"")], count=1)[:64] + entry(b"FAR", 2**31 - 2, 4)
    with opened(bound) as folder:
        assert folder.members()[0].problems == {"bad_record_number"}
        with pytest.raises(vff.OffsetBoundError):
            folder.read("FAR")
    refused = folder_bytes([(b"A*B", b"x")])
    with opened(refused) as folder:
        member = folder.members()[0]
        assert member.file_name is None and member.problems == {"refused_name"}
        with pytest.raises(vff.NotFoundError):
            folder.read("A*B")
        assert folder.read(member) == b"x"


@pytest.mark.parametrize("data, error", [
    (b"not a folder file at all" * 4, vff.NotFolderError),
    (folder_bytes(SAMPLE)[:64 + 32 * 2], vff.TruncatedError),
    (b"", vff.NotFolderError),
])
def test_refused_inputs(opened, data, error):
    with pytest.raises(error) as raised:
        opened(data)
    assert isinstance(raised.value, vff.Error)


def test_missing_name(opened):
    with opened(folder_bytes(SAMPLE)) as folder:
        with pytest.raises(KeyError):
            folder.read("NOPE")
        with pytest.raises(vff.NotFoundError):
            folder.open("NOPE")


def test_system_error_is_an_oserror(tmp_path):
    missing = tmp_path / "missing.tv1"
    with pytest.raises(OSError) as raised:
        vff.open(missing)
    error = raised.value
    assert isinstance(error, vff.SystemRefusedError) and isinstance(error, vff.Error)
    assert (error.errno, error.strerror, error.filename) == (errno.ENOENT, os.strerror(errno.ENOENT), missing)


def test_failing_file_object():
    class Failing(io.BytesIO):
        def readinto(self, buffer):
            if self.tell() >= 64 + 32 * len(SAMPLE):
                raise OSError("the disk went away")
            return super().readinto(buffer)

    with vff.open(Failing(folder_bytes(SAMPLE))) as folder:
        with pytest.raises(vff.InputError) as raised:
            folder.read("README.TXT")
        assert "the disk went away" in str(raised.value)
        assert isinstance(raised.value.__cause__, OSError)


def test_threads_read_one_folder(tmp_path):
    bodies = [(f"M{i:03d}".encode(), os.urandom(1000 + i)) for i in range(64)]
    path = tmp_path / "many.tv1"
    path.write_bytes(folder_bytes(bodies))
    failures = []
    with vff.open(path) as folder:
        def read_all():
            for name, body in bodies:
                if folder.read(name.decode()) != body:
                    failures.append(name)
        threads = [threading.Thread(target=read_all) for _ in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert failures == []


def test_closed_folder(sample):
    folder = vff.open(sample)
    folder.close()
    folder.close()
    with pytest.raises(ValueError):
        folder.read("README.TXT")


def test_extract(sample, tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    (out / "elsewhere").write_bytes(b"keep")
    os.symlink(out / "elsewhere", out / "README.TXT")
    with vff.open(sample) as folder:
        written = folder.extractall(out, filter=lambda m: m.length > 0)
        assert sorted(os.path.basename(p) for p in written) == ["MAP01.DAT", "README.TXT"]
        assert (out / "README.TXT").read_bytes() == b"read me\n"
        # The link was replaced, never written through.
        assert not (out / "README.TXT").is_symlink() and (out / "elsewhere").read_bytes() == b"keep"
        assert folder.extract("EMPTY", out) == os.path.join(out, "EMPTY")
        assert (out / "EMPTY").read_bytes() == b""
    assert sorted(os.listdir(out)) == ["EMPTY", "MAP01.DAT", "README.TXT", "elsewhere"]


def test_extract_refuses(tmp_path):
    path = tmp_path / "X.TV1"
    path.write_bytes(folder_bytes([(b"A*B", b"x"), (b"X.TV1", b"y")]))
    with vff.open(path) as folder:
        with pytest.raises(vff.ArgumentError):
            folder.extract(folder.members()[0], tmp_path)
        with pytest.raises(vff.ArgumentError):
            folder.extract("X.TV1", tmp_path)
        assert folder.extractall(tmp_path / "..", filter=lambda m: False) == []
    assert path.read_bytes().endswith(b"xy")
    assert sorted(os.listdir(tmp_path)) == ["X.TV1"]
