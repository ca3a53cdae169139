"""The package says what vff says: each member's problems, the member a file
name holds, and vff -d's output limits, compared with the built vff on the
same folder files."""

from __future__ import annotations

import json
import os
import subprocess

import pytest

import vff
from conftest import entry, folder_bytes, odd_folder_files

ODD = odd_folder_files()


def vff_json(program, path):
    done = subprocess.run([program, "-l", "--json", str(path)], capture_output=True, text=True)
    return json.loads(done.stdout.splitlines()[0])


@pytest.mark.parametrize("name", [n for n in ODD if n != "cut directory"])
def test_problems_are_vffs(tmp_path, vff_program, name):
    path = tmp_path / "f.tv1"
    path.write_bytes(ODD[name])
    listed = vff_json(vff_program, path)
    with vff.open(path) as folder:
        mine = [[{"kind": str(p), "severity": p.severity, "text": p.text} for p in m.problem_list]
                for m in folder]
        assert mine == [member["problems"] for member in listed["members"]]
        for member in folder:
            assert member.problems == {p["kind"] for p in listed["members"][member.index]["problems"]}
            assert all(isinstance(word, str) for word in member.problems)


def test_duplicates_on_the_later_member():
    with vff.open(ODD["duplicates"]) as folder:
        assert [set(m.problems) for m in folder] == [set(), {"duplicate_name_but_case"}, set(), {"duplicate_name"}]
        later = folder.members()[3]
        problem = next(iter(later.problems))
        assert (problem.severity, problem.other) == ("warning", 2)


def test_cut_directory_as_vff_reads_it(tmp_path, vff_program):
    path = tmp_path / "f.tv1"
    path.write_bytes(ODD["cut directory"])
    with pytest.raises(vff.TruncatedError):
        vff.open(path)
    listed = vff_json(vff_program, path)
    with vff.open(path, cut_directory=True) as folder:
        assert folder.names() == [member["name"] for member in listed["members"]]
        assert [(str(p), p.severity, p.text) for p in folder.problems] == \
               [(p["kind"], p["severity"], p["text"]) for p in listed["problems"]]


@pytest.mark.parametrize("name", list(ODD))
def test_a_name_reads_the_file_vff_leaves(tmp_path, vff_program, name):
    path = tmp_path / "f.tv1"
    path.write_bytes(ODD[name])
    out = tmp_path / "vff"
    subprocess.run([vff_program, "-q", "-d", str(out), str(path)], capture_output=True)
    with vff.open(path, cut_directory=True) as folder:
        for file_name in os.listdir(out):
            assert folder.read(file_name) == (out / file_name).read_bytes(), file_name
        mine = tmp_path / "python"
        folder.extractall(mine)
    assert sorted(os.listdir(mine)) == sorted(os.listdir(out))
    for file_name in os.listdir(out):
        assert (mine / file_name).read_bytes() == (out / file_name).read_bytes()


def past_the_end() -> bytes:
    # 160 bytes whose 3 members each run 2 GiB past its end.
    header = folder_bytes([(b"A", b"")] * 3)[:64]
    return header + b"".join(entry(n, 100, 2**31 - 200) for n in (b"A", b"B", b"C"))


def sharing() -> bytes:
    # 1 MiB read by each of 64 members.
    body = bytes(range(256)) * 4096
    data = 64 + 32 * 64
    header = folder_bytes([(b"A", b"")] * 64)[:64]
    return header + b"".join(entry(f"M{i:02d}".encode(), data, len(body)) for i in range(64)) + body


@pytest.mark.parametrize("make, can_allow", [(past_the_end, False), (sharing, True)])
def test_output_limits_are_vffs(tmp_path, vff_program, make, can_allow):
    path = tmp_path / "f.tv1"
    path.write_bytes(make())
    refused = subprocess.run([vff_program, "-d", str(tmp_path / "vff"), str(path)], capture_output=True, text=True)
    assert refused.returncode == 2
    out = tmp_path / "python"
    with vff.open(path) as folder:
        with pytest.raises(vff.RefusedError) as raised:
            folder.extractall(out)
        assert raised.value.reasons and all(reason in refused.stderr for reason in raised.value.reasons)
        assert any(character.isdigit() for character in raised.value.reasons[0])
        assert not out.exists()
        if can_allow:
            # One member shares nothing; all of them, allowed, are written.
            assert len(folder.extractall(out, filter=lambda m: m.index == 0)) == 1
            assert len(folder.extractall(out, allow_overlap=True)) == 64
