"""python_extract.py MODE ARCHIVE OUT: extracts every member of ARCHIVE into
OUT (an empty directory), or lists them, the way MODE says, and prints the
number of members, their bytes and the seconds taken, opening included.

  vff, zipfile, tarfile                 extractall of a folder file, a zip, a ustar archive
  vff-list, zipfile-list, tarfile-list  every member's name and length
"""

import sys
import tarfile
import time
import zipfile

import vff


def extract(mode, archive, out):
    if mode == "vff":
        with vff.open(archive) as folder:
            folder.extractall(out)
            return len(folder), sum(m.length for m in folder)
    if mode == "zipfile":
        with zipfile.ZipFile(archive) as folder:
            folder.extractall(out)
            return len(folder.infolist()), sum(i.file_size for i in folder.infolist())
    with tarfile.open(archive) as folder:
        folder.extractall(out)
        return len(folder.getmembers()), sum(i.size for i in folder.getmembers())


def listing(mode, archive):
    if mode == "vff-list":
        with vff.open(archive) as folder:
            members = [(m.name, m.length) for m in folder]
    elif mode == "zipfile-list":
        with zipfile.ZipFile(archive) as folder:
            members = [(i.filename, i.file_size) for i in folder.infolist()]
    else:
        with tarfile.open(archive) as folder:
            members = [(i.name, i.size) for i in folder.getmembers()]
    return len(members), sum(length for _, length in members)


def main():
    mode, archive, out = sys.argv[1:4]
    start = time.perf_counter()
    count, total = listing(mode, archive) if mode.endswith("-list") else extract(mode, archive, out)
    elapsed = time.perf_counter() - start
    print(count, total, f"{elapsed:.6f}")


if __name__ == "__main__":
    main()
