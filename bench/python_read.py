"""python_read.py MODE FOLDER TREE: reads every member of FOLDER, or every
file of TREE (the same members extracted), the way MODE says, and prints the
bytes read, a digest of them (from an untimed second pass) and the seconds
the timed pass took, opening included.

  readinto        Folder.readinto of each member into one reused buffer
  files-readinto  readinto of each extracted file into one reused buffer
  read            Folder.read of each member (new bytes each time)
  files-read      open().read() of each extracted file
"""

import hashlib
import os
import sys
import time

import vff


def passes(mode, folder_path, tree):
    """The timed pass, then the digest's pass over the same reads."""
    def each_member(sink):
        with vff.open(folder_path) as folder:
            members = folder.members()
            buffer = bytearray(max((m.length for m in members), default=0))
            view = memoryview(buffer)
            for member in members:
                if mode == "readinto":
                    sink(view[:folder.readinto(member, buffer)])
                else:
                    sink(folder.read(member))

    def each_file(sink):
        names = sorted(os.listdir(tree))
        buffer = bytearray(max((os.path.getsize(os.path.join(tree, n)) for n in names), default=0))
        view = memoryview(buffer)
        for name in names:
            with open(os.path.join(tree, name), "rb", buffering=0) as file:
                if mode == "files-readinto":
                    sink(view[:file.readinto(buffer)])
                else:
                    sink(file.read())

    return each_member if mode in ("readinto", "read") else each_file


def main():
    mode, folder_path, tree = sys.argv[1:4]
    run = passes(mode, folder_path, tree)
    total = 0

    def count(data):
        nonlocal total
        total += len(data)

    start = time.perf_counter()
    run(count)
    elapsed = time.perf_counter() - start
    digest = hashlib.sha256()
    run(digest.update)
    print(total, digest.hexdigest(), f"{elapsed:.6f}")


if __name__ == "__main__":
    main()
