"""What a hostile or unlucky caller meets: closes under a reader, names with
NUL, members outliving an edit, the current directory changing, and
extraction over what must not be written over, with vff -d's modes."""

from __future__ import annotations

import errno
import io
import os
import stat
import subprocess
import tempfile
import textwrap
import threading

import pytest

import vff
from conftest import SAMPLE, folder_bytes, run_python

# Freed memory filled with a pattern, so that a read of it shows.
PERTURB = {"GLIBC_TUNABLES": "glibc.malloc.perturb=85"}


def test_close_waits_for_a_read_in_a_callback():
    started, go_on = threading.Event(), threading.Event()
    body = SAMPLE[1][1]

    class Slow(io.BytesIO):
        def readinto(self, buffer):
            if self.tell() >= 64 + 32 * len(SAMPLE) and not started.is_set():
                started.set()
                go_on.wait(10)
            return super().readinto(buffer)

    folder = vff.open(Slow(folder_bytes(SAMPLE)))
    got = []
    reader = threading.Thread(target=lambda: got.append(folder.read("MAP01.DAT")))
    reader.start()
    assert started.wait(10)
    closer = threading.Thread(target=folder.close)
    closer.start()
    closer.join(0.3)
    assert closer.is_alive(), "close() returned while a read was under way"
    go_on.set()
    reader.join(10)
    closer.join(10)
    assert got == [body]
    with pytest.raises(ValueError):
        folder.read("MAP01.DAT")


@pytest.mark.parametrize("closing", ["close", "edit"])
def test_reads_in_threads_while_closed_or_edited(tmp_path, closing):
    # In a child with freed memory poisoned: a read of freed memory crashes it
    # or returns bytes that are not the member's.
    path = tmp_path / "many.tv1"
    path.write_bytes(folder_bytes([(f"M{i:02d}".encode(), bytes([i]) * 5000) for i in range(32)]))
    code = textwrap.dedent(f"""
        import io, threading, vff
        data = open({str(path)!r}, "rb").read()
        wrong = []
        def reader(folder):
            for _ in range(300):
                for i in range(32):
                    try:
                        body = folder.read(f"M{{i:02d}}")
                    except (ValueError, vff.Error):
                        return
                    if body not in (bytes([i]) * 5000, b"changed"):
                        wrong.append(i)
        for round in range(20):
            folder = vff.open({str(path)!r}) if {closing!r} == "edit" else vff.open(io.BytesIO(data))
            threads = [threading.Thread(target=reader, args=(folder,)) for _ in range(4)]
            for thread in threads:
                thread.start()
            if {closing!r} == "edit":
                with folder.edit() as edit:
                    edit.replace("M00", b"changed")
            folder.close()
            for thread in threads:
                thread.join()
        print("wrong", wrong)
    """)
    child = run_python(code, **PERTURB)
    assert (child.returncode, child.stdout, child.stderr) == (0, "wrong []\n", "")


def test_extract_over_the_folder_files_own_file(tmp_path, new_files):
    game = tmp_path / "game"
    game.mkdir()
    path = game / "GAME.TV1"
    data = folder_bytes([(b"GAME.TV1", b"member"), (b"LINKED.TV1", b"other!")])
    path.write_bytes(data)
    os.link(path, game / "LINKED.TV1")
    for source in (path, path.open("rb"), io.BufferedReader(io.FileIO(str(path)))):
        with vff.open(source) as folder:
            for name in ("GAME.TV1", "LINKED.TV1"):
                with pytest.raises(vff.ArgumentError, match="is the folder file being read"):
                    folder.extract(name, game)
            with pytest.raises(vff.ArgumentError):
                folder.extractall(game)
        assert path.read_bytes() == data
        assert sorted(os.listdir(game)) == ["GAME.TV1", "LINKED.TV1"]


NUL_CASES = [
    ("read", lambda folder, _tmp: folder.read("README.TXT\0.BAK")),
    ("getmember", lambda folder, _tmp: folder.getmember("README.TXT\0")),
    ("getmember of bytes", lambda folder, _tmp: folder.getmember(b"README.TXT\0")),
    ("open", lambda _folder, tmp: vff.open(str(tmp / "sample.tv1\0.bak"))),
    ("create", lambda _folder, tmp: vff.create(tmp / "new.tv1\0.txt", [("A", b"1")])),
    ("remove", lambda folder, _tmp: folder.edit().remove("README.TXT\0x")),
    ("rename", lambda folder, _tmp: folder.edit().rename("README.TXT", "NEW\0.TXT")),
    ("add", lambda folder, _tmp: folder.edit().add("NEW\0.TXT", b"x")),
    ("add a path", lambda folder, tmp: folder.edit().add("NEW.TXT", str(tmp / "sample.tv1\0x"))),
    ("create from a path", lambda _folder, tmp: vff.create(tmp / "new.tv1", [str(tmp / "sample.tv1\0x")])),
]


@pytest.mark.parametrize("case", [case for _, case in NUL_CASES], ids=[name for name, _ in NUL_CASES])
def test_nul_in_names_and_paths_is_refused(sample, case):
    before = sample.read_bytes()
    with vff.open(sample) as folder:
        with pytest.raises(ValueError, match="null"):
            case(folder, sample.parent)
        assert "README.TXT\0" not in folder
    assert sample.read_bytes() == before
    assert os.listdir(sample.parent) == ["sample.tv1"]


@pytest.mark.parametrize("taken", ["member", "stream", "buffered stream"])
def test_member_taken_before_an_edit(tmp_path, taken):
    path = tmp_path / "f.tv1"
    path.write_bytes(folder_bytes([(b"A", b"aaaa"), (b"B", b"bbbb"), (b"C", b"cc")]))
    with vff.open(path) as folder:
        member = folder.getmember("C")
        stream = {"member": None, "stream": folder.open("C"), "buffered stream": io.BufferedReader(folder.open("C"))}[taken]
        with folder.edit() as edit:
            edit.remove("A")
            edit.add("D", b"DDDDDDDD")
        with pytest.raises(vff.Error, match="taken before the folder file was changed"):
            folder.read(member) if stream is None else stream.read()
        assert folder.read("C") == b"cc" and folder.read(folder.getmember("C")) == b"cc"


def test_member_of_another_folder(sample):
    with vff.open(sample) as one, vff.open(folder_bytes([(b"OTHER", b"other bytes")])) as other:
        with pytest.raises(vff.ArgumentError, match="or from another"):
            other.read(one.members()[0])


def test_edit_after_chdir_changes_the_file_opened(tmp_path, monkeypatch):
    first, second = tmp_path / "first", tmp_path / "second"
    for place in (first, second):
        place.mkdir()
        (place / "f.tv1").write_bytes(folder_bytes(SAMPLE))
    monkeypatch.chdir(first)
    with vff.open("f.tv1") as folder:
        monkeypatch.chdir(second)
        with folder.edit() as edit:
            edit.replace("README.TXT", b"changed")
        assert folder.read("README.TXT") == b"changed"
        assert folder.path == "f.tv1"
    assert (second / "f.tv1").read_bytes() == folder_bytes(SAMPLE)
    with vff.open(first / "f.tv1") as changed:
        assert changed.read("README.TXT") == b"changed"


def make_fifo(path):
    os.mkfifo(path)


@pytest.fixture(params=["nameless", "named"])
def new_files(request, monkeypatch):
    """Extraction's new files made without a name, or, as where the file
    system cannot, under a hidden temporary one."""
    if request.param == "named":
        import vff._extract

        monkeypatch.setattr(vff._extract, "_UNNAMED", False)
    return request.param


@pytest.mark.parametrize("make, error", [
    (os.mkdir, IsADirectoryError),
    (make_fifo, FileExistsError),
])
def test_extract_onto_what_is_not_a_file_leaves_nothing(sample, tmp_path, make, error, new_files):
    out = tmp_path / "out"
    out.mkdir()
    make(out / "README.TXT")
    with vff.open(sample) as folder:
        with pytest.raises(error) as raised:
            folder.extract("README.TXT", out)
        assert isinstance(raised.value, vff.Error)
        assert raised.value.filename == os.path.join(out, "README.TXT")
    assert os.listdir(out) == ["README.TXT"]


@pytest.mark.parametrize("umask", [0o022, 0o002, 0o077, 0])
def test_modes_are_vffs(sample, tmp_path, vff_program, umask, new_files):
    (tmp_path / "python").mkdir()
    before = os.umask(umask)
    try:
        with vff.open(sample) as folder:
            folder.extractall(tmp_path / "python")
        subprocess.run([vff_program, "-q", "-d", str(tmp_path / "vff"), str(sample)], check=True)
    finally:
        os.umask(before)
    for name, _ in SAMPLE:
        modes = [stat.S_IMODE(os.stat(tmp_path / tool / name.decode()).st_mode) for tool in ("python", "vff")]
        assert modes[0] == modes[1] == 0o666 & ~umask


def test_extractall_makes_the_directory_with_its_parents(sample, tmp_path):
    out = tmp_path / "a" / "b" / "c"
    with vff.open(sample) as folder:
        written = folder.extractall(out)
    assert written == [os.path.join(out, name.decode()) for name, _ in SAMPLE]
    assert sorted(os.listdir(out)) == sorted(name.decode() for name, _ in SAMPLE)
    (tmp_path / "file").write_bytes(b"")
    with vff.open(sample) as folder:
        with pytest.raises(FileExistsError):
            folder.extractall(tmp_path / "file")


def test_extract_replaces_a_file_but_never_writes_through_a_link(sample, tmp_path, new_files):
    out = tmp_path / "out"
    out.mkdir()
    (out / "MAP01.DAT").write_bytes(b"old")
    (tmp_path / "elsewhere").write_bytes(b"keep")
    os.symlink(tmp_path / "elsewhere", out / "README.TXT")
    with vff.open(sample) as folder:
        folder.extractall(out)
    assert (out / "MAP01.DAT").read_bytes() == SAMPLE[1][1]
    assert not (out / "README.TXT").is_symlink() and (out / "README.TXT").read_bytes() == b"read me\n"
    assert (tmp_path / "elsewhere").read_bytes() == b"keep"
    assert sorted(os.listdir(out)) == ["EMPTY", "MAP01.DAT", "README.TXT"]


@pytest.mark.parametrize("make, error, number", [
    (lambda place: place / "missing.tv1", FileNotFoundError, errno.ENOENT),
    (lambda place: place, IsADirectoryError, errno.EISDIR),
    (lambda place: place / "sample.tv1" / "below", NotADirectoryError, errno.ENOTDIR),
])
def test_system_errors_are_oserror_subclasses(sample, make, error, number):
    path = make(sample.parent)
    with pytest.raises(error) as raised:
        vff.open(path)
    assert isinstance(raised.value, vff.SystemRefusedError) and isinstance(raised.value, vff.Error)
    assert (raised.value.errno, raised.value.filename) == (number, path)


def test_permission_error_for_another_user():
    if os.geteuid() != 0:
        pytest.skip("needs root, to read as another user")
    with tempfile.TemporaryDirectory() as place:
        os.chmod(place, 0o755)
        path = os.path.join(place, "secret.tv1")
        with open(path, "wb") as file:
            file.write(folder_bytes(SAMPLE))
        os.chmod(path, 0o600)
        code = f"import vff\ntry:\n    vff.open({path!r})\nexcept PermissionError as e:\n    print(type(e).__mro__[1].__name__, e.errno)"
        child = subprocess.run([os.sys.executable, "-c", code], capture_output=True, text=True, user=65534,
                               timeout=60)
        assert (child.stdout, child.returncode) == (f"SystemRefusedError {errno.EACCES}\n", 0), child.stderr


def test_extract_as_another_user():
    # Without root's rights the nameless file is linked in another way.
    if os.geteuid() != 0:
        pytest.skip("needs root, to extract as another user")
    with tempfile.TemporaryDirectory() as place:
        os.chmod(place, 0o777)
        path = os.path.join(place, "f.tv1")
        with open(path, "wb") as file:
            file.write(folder_bytes(SAMPLE))
        os.chmod(path, 0o644)
        code = f"import os, vff\nos.umask(0o022)\nvff.open({path!r}).extractall({place!r} + '/out')"
        child = subprocess.run([os.sys.executable, "-c", code], capture_output=True, text=True, user=65534,
                               timeout=60)
        assert child.returncode == 0, child.stderr
        out = os.path.join(place, "out")
        assert sorted(os.listdir(out)) == sorted(name.decode() for name, _ in SAMPLE)
        for name, body in SAMPLE:
            status = os.stat(os.path.join(out, name.decode()))
            assert (status.st_uid, stat.S_IMODE(status.st_mode)) == (65534, 0o644)
            with open(os.path.join(out, name.decode()), "rb") as file:
                assert file.read() == body


def test_close_from_within_its_own_read_is_refused():
    holder = {}

    class Closing(io.BytesIO):
        def readinto(self, buffer):
            if self.tell() >= 64 + 32 * len(SAMPLE) and "folder" in holder:
                try:
                    holder.pop("folder").close()
                except RuntimeError as error:
                    holder["refused"] = str(error)
            return super().readinto(buffer)

    with vff.open(Closing(folder_bytes(SAMPLE))) as folder:
        holder["folder"] = folder
        assert folder.read("MAP01.DAT") == SAMPLE[1][1]
        assert "within one of its own reads" in holder["refused"]


@pytest.mark.parametrize("new_files, left", [("nameless", ["A"]), ("named", [".vff-", "A"])])
def test_killed_in_the_middle_of_a_member(tmp_path, new_files, left):
    # The child stops inside the second member's reads, with a part of it
    # written, and is killed there: no part of it is under its name.
    body = os.urandom(3 << 20)
    path = tmp_path / "f.tv1"
    path.write_bytes(folder_bytes([(b"A", b"whole"), (b"B", body)]))
    out = tmp_path / "out"
    code = textwrap.dedent(f"""
        import io, sys, time, vff, vff._extract
        vff._extract._UNNAMED = {new_files == "nameless"}
        class Stopping(io.FileIO):
            def readinto(self, buffer):
                if self.tell() > 64 + 64 + 5 + (1 << 20):
                    print("stopped", flush=True)
                    time.sleep(60)
                return super().readinto(buffer)
        vff.open(Stopping({str(path)!r})).extractall({str(out)!r})
    """)
    child = subprocess.Popen([os.sys.executable, "-c", code], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "stopped\n"
    finally:
        child.kill()
        child.wait()
    names = sorted(os.listdir(out))
    assert [name[:5] if name.startswith(".vff-") else name for name in names] == left
    assert (out / "A").read_bytes() == b"whole"
