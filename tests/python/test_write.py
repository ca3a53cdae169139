"""Writing through vff.create and Folder.edit: the bytes made, the refusals,
and the file left as it was whenever a change fails."""

from __future__ import annotations

import io
import os

import pytest

import vff
from conftest import SAMPLE, entry, folder_bytes


def test_create_from_bytes_paths_and_file_objects(tmp_path):
    source = tmp_path / "README.TXT"
    source.write_bytes(b"read me\n")
    path = tmp_path / "new.tv1"
    vff.create(path, [("README.TXT", source), ("MAP01.DAT", io.BytesIO(SAMPLE[1][1])), ("EMPTY", b"")])
    assert path.read_bytes() == folder_bytes(SAMPLE)
    # Paths alone are named after their last component, as vff -c names them.
    vff.create(path, [source])
    assert path.read_bytes() == folder_bytes([(b"README.TXT", b"read me\n")])
    vff.create(path, {"A": b"1", "B": bytearray(b"22")})
    assert path.read_bytes() == folder_bytes([(b"A", b"1"), (b"B", b"22")])
    # A name given again, in any ASCII case, puts its bytes over the earlier.
    vff.create(path, [("A", b"1"), ("B", b"2"), ("a", b"3")])
    assert path.read_bytes() == folder_bytes([(b"A", b"3"), (b"B", b"2")])
    # So does one that is the same file on Windows, which folds É and é.
    vff.create(path, [("É.TXT", b"1"), ("é.txt", b"2")])
    assert path.read_bytes() == folder_bytes([(b"\x90.TXT", b"2")])


def test_names_outside_ascii(tmp_path):
    path = tmp_path / "new.tv1"
    vff.create(path, [("ÄRGER.TXT", b"abc")])
    with vff.open(path) as folder:
        assert folder.members()[0].raw_name == b"\x8eRGER.TXT"
        assert folder.read("Ärger.txt") == b"abc"  # ASCII case only, as DOS


@pytest.mark.parametrize("members, reason", [
    ([("MAP€.DAT", b"")], "MAP€.DAT: its name has a character that code page 437 lacks"),
    ([("LONGER.NAME.TXT", b"")], "LONGER.NAME.TXT: its name is 15 bytes long in code page 437"),
    ([("A*B", b"")], "A*B: kelpo would refuse it"),
    ([("DIR/A", b"")], "DIR/A: a member's name has no directory in it"),
])
def test_create_refused(tmp_path, members, reason):
    path = tmp_path / "new.tv1"
    old = folder_bytes([(b"OLD", b"old")])
    path.write_bytes(old)
    with pytest.raises(vff.RefusedError) as raised:
        vff.create(path, members)
    assert any(line.startswith(reason) for line in raised.value.reasons), raised.value.reasons
    assert path.read_bytes() == old
    assert os.listdir(tmp_path) == ["new.tv1"]


def test_own_input_and_missing_source(tmp_path):
    path = tmp_path / "A.TV1"
    path.write_bytes(folder_bytes(SAMPLE))
    with pytest.raises(vff.RefusedError) as raised:
        vff.create(path, [path])
    assert raised.value.reasons == [f"{path}: is the folder file itself"]
    with pytest.raises(vff.SystemRefusedError) as missing:
        vff.create(path, [tmp_path / "missing"])
    assert missing.value.errno == 2 and "cannot open it" in missing.value.strerror
    assert path.read_bytes() == folder_bytes(SAMPLE)


def test_edit_replaces_and_shows_the_new_contents(sample):
    with vff.open(sample) as folder:
        with folder.edit() as edit:
            edit.replace("readme.txt", b"new text")
        assert folder.read("README.TXT") == b"new text"
        assert folder.names() == ["README.TXT", "MAP01.DAT", "EMPTY"]
        assert folder.read("MAP01.DAT") == SAMPLE[1][1]
        with pytest.raises(vff.NotFoundError):
            folder.edit().replace("NOPE", b"")


def test_edit_aborted_by_an_exception_leaves_the_file(sample):
    before = sample.read_bytes()
    with vff.open(sample) as folder:
        with pytest.raises(RuntimeError):
            with folder.edit() as edit:
                edit.replace("README.TXT", b"never written")
                raise RuntimeError("changed my mind")
        assert folder.read("README.TXT") == b"read me\n"
    assert sample.read_bytes() == before


def test_failing_file_object_changes_nothing(sample):
    class Failing(io.BytesIO):
        def readinto(self, buffer):
            raise OSError("the disk went away")

    before = sample.read_bytes()
    with vff.open(sample) as folder:
        with pytest.raises(vff.InputError) as raised:
            with folder.edit() as edit:
                edit.add("README.TXT", Failing(b"12345"))
        assert isinstance(raised.value.__cause__, OSError)
        assert folder.read("README.TXT") == b"read me\n"
    assert sample.read_bytes() == before
    assert os.listdir(sample.parent) == [sample.name]


def test_add_beside_a_member_with_a_negative_offset(tmp_path):
    def odd(entries, data):
        return folder_bytes([], count=len(entries)) + b"".join(entry(*e) for e in entries) + data

    path = tmp_path / "neg.tv1"
    path.write_bytes(odd([(b"A.TXT", 128, 10), (b"NEG.DAT", -1000, 10)], b"0123456789"))
    with vff.open(path) as folder:
        with folder.edit() as edit:
            edit.add("NEW.DAT", b"new")
        assert folder.read("A.TXT") == b"0123456789"
        assert folder.read("NEW.DAT") == b"new"
    assert path.read_bytes() == odd([(b"A.TXT", 160, 10), (b"NEG.DAT", -1000, 10), (b"NEW.DAT", 170, 3)], b"0123456789new")


def test_edit_of_bytes_is_refused():
    with vff.open(folder_bytes(SAMPLE)) as folder:
        with pytest.raises(ValueError):
            folder.edit()


def test_library_version():
    assert vff.library_version == "1.2.0"


def test_edit_adds_removes_renames_and_compacts(sample):
    with vff.open(sample) as folder:
        with folder.edit() as edit:
            edit.add("NEW.DAT", b"new")
            edit.remove("map01.dat")
            edit.rename("EMPTY", "NOTHING")
            edit.compact()
        assert folder.names() == ["README.TXT", "NOTHING", "NEW.DAT"]
        assert [folder.read(name) for name in folder.names()] == [b"read me\n", b"", b"new"]
    # Compacted: nothing but the header, the directory and the members' bytes.
    assert sample.stat().st_size == 64 + 32 * 3 + len(b"read me\n") + len(b"new")


def test_a_refused_step_refuses_the_edit(sample):
    before = sample.read_bytes()
    with vff.open(sample) as folder:
        with pytest.raises(vff.RefusedError) as raised:
            with folder.edit() as edit:
                edit.remove("README.TXT")
                edit.rename("NOPE", "X")
        assert raised.value.reasons == ["NOPE: names no member of the folder file"]
        assert folder.names() == ["README.TXT", "MAP01.DAT", "EMPTY"]
    assert sample.read_bytes() == before


@pytest.mark.parametrize("before, changes, after", [
    # No file yet: made of the members put, as vff -r makes it.
    (None, [("add", "A.TXT", b"alpha"), ("add", "B.TXT", b"bravo")],
     [("A.TXT", b"alpha"), ("B.TXT", b"bravo")]),
    (None, [("add", "A.TXT", b"alpha"), ("rename", "A.TXT", "C.TXT")], [("C.TXT", b"alpha")]),
    (None, [("add", "A.TXT", b"alpha"), ("add", "a.txt", b"again")], [("A.TXT", b"again")]),
    # A file there: changed as Folder.edit() changes it.
    ([(b"A.TXT", b"alpha")], [("add", "B.TXT", b"bravo"), ("remove", "A.TXT")], [("B.TXT", b"bravo")]),
    ([(b"A.TXT", b"alpha")], [("replace", "A.TXT", b"other")], [("A.TXT", b"other")]),
])
def test_module_edit(tmp_path, before, changes, after):
    path = tmp_path / "new.tv1"
    if before is not None:
        path.write_bytes(folder_bytes(before))
    with vff.edit(path) as edit:
        for kind, *arguments in changes:
            getattr(edit, kind)(*arguments)
    with vff.open(path) as folder:
        assert [(m.name, folder.read(m)) for m in folder] == after
    assert sorted(os.listdir(tmp_path)) == ["new.tv1"]


@pytest.mark.parametrize("change, raised", [
    (("replace", "A.TXT", b"alpha"), vff.NotFoundError),
    # A first change that puts nothing opens the file, as vff --delete does.
    (("remove", "A.TXT"), FileNotFoundError),
    (("compact",), FileNotFoundError),
])
def test_module_edit_of_a_missing_file_makes_nothing_when_refused(tmp_path, change, raised):
    path = tmp_path / "new.tv1"
    with pytest.raises(raised):
        with vff.edit(path) as edit:
            getattr(edit, change[0])(*change[1:])
    assert os.listdir(tmp_path) == []
