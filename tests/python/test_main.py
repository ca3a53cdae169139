"""python3 -m vff against the built vff: the same output, the same files,
the same exit status."""

from __future__ import annotations

import os
import subprocess
import sys

import pytest

from conftest import odd_folder_files

ODD = odd_folder_files()


def run(command, cwd):
    done = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


@pytest.mark.parametrize("mode", ["-l", "-t", "-e"])
@pytest.mark.parametrize("name", list(ODD) + ["missing"])
def test_same_words_and_statuses_as_vff(tmp_path, vff_program, mode, name):
    if name != "missing":
        (tmp_path / "f.tv1").write_bytes(ODD[name])
    theirs = [vff_program, "-d", "vff"] if mode == "-e" else [vff_program, mode]
    ours = [sys.executable, "-m", "vff", "-e", "python"] if mode == "-e" else [sys.executable, "-m", "vff", mode]
    status, out, err = run(ours + ["f.tv1"], tmp_path)
    expected = run(theirs + ["f.tv1"], tmp_path)
    if mode == "-e":
        out = out.replace("python/", "vff/")
    assert (status, out) == expected[:2]
    # vff explains "not a folder file" further than libvff's text does.
    assert err == expected[2] or name == "missing" and err.splitlines()[0] in expected[2]
    if mode == "-e" and os.path.isdir(tmp_path / "vff"):
        assert sorted(os.listdir(tmp_path / "python")) == sorted(os.listdir(tmp_path / "vff"))
        for file_name in os.listdir(tmp_path / "vff"):
            assert (tmp_path / "python" / file_name).read_bytes() == (tmp_path / "vff" / file_name).read_bytes()


def test_usage_errors_exit_2(tmp_path):
    for arguments in ([], ["-l"], ["-l", "-t", "f.tv1"]):
        assert run([sys.executable, "-m", "vff", *arguments], tmp_path)[0] == 2


@pytest.mark.parametrize("output", ["full", "closed"])
@pytest.mark.parametrize("mode", ["-l", "-t"])
def test_standard_output_refused_as_vff_tells_it(tmp_path, vff_program, mode, output):
    (tmp_path / "f.tv1").write_bytes(next(iter(ODD.values())))

    def refused_run(command):
        if output == "full":
            with open("/dev/full", "w") as full:
                done = subprocess.run(command, cwd=tmp_path, stdout=full, stderr=subprocess.PIPE, text=True)
        else:
            read_end, write_end = os.pipe()
            os.close(read_end)
            try:
                done = subprocess.run(command, cwd=tmp_path, stdout=write_end, stderr=subprocess.PIPE, text=True)
            finally:
                os.close(write_end)
        return done.returncode, done.stderr

    ours = refused_run([sys.executable, "-m", "vff", mode, "f.tv1"])
    assert ours == refused_run([vff_program, mode, "f.tv1"])
    assert ours[0] == 2
