"""The zipfile shape: membership by name, zipfile's names for the lists and
the lookup, stored bytes as a name, and the package's version."""

from __future__ import annotations

import os

import pytest

import vff
from conftest import SAMPLE, folder_bytes


def test_membership_by_name(opened_sample):
    folder = opened_sample
    assert "README.TXT" in folder and "readme.txt" in folder and b"README.TXT" in folder
    assert "NOPE" not in folder and b"readme.txt" not in folder and folder.members()[0] not in folder


def test_zipfile_names(opened_sample):
    folder = opened_sample
    assert folder.namelist() == folder.names() == ["README.TXT", "MAP01.DAT", "EMPTY"]
    assert folder.infolist() == folder.members()
    assert folder.getinfo("map01.dat") == folder.getmember("MAP01.DAT") == folder.members()[1]
    with pytest.raises(KeyError):
        folder.getinfo("NOPE")


@pytest.mark.parametrize("stored, index", [
    (b"\x8eRGER.TXT", 0),
    (b"A ", 1),
    (b"A", 2),
    (b"X.DAT", 4),
])
def test_getmember_of_stored_bytes(stored, index):
    data = folder_bytes([(b"\x8eRGER.TXT", b"1"), (b"A ", b"2"), (b"A", b"3"), (b"X.DAT", b"4"), (b"X.DAT", b"5")])
    with vff.open(data) as folder:
        assert folder.getmember(stored).index == index
        assert folder.read(stored) == folder.read(folder.members()[index])
        with pytest.raises(vff.NotFoundError):
            folder.getmember(stored.lower() + b"?")


def test_version():
    assert vff.__version__ == os.environ.get("VFF_PROJECT_VERSION", vff.__version__)
    assert vff.__version__.count(".") == 2
