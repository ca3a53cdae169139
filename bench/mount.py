#!/usr/bin/env python3
"""Times reading through vffmount against the peer mounts of other formats
holding the same members (squashfuse_ll of an uncompressed squashfs image,
fuse-zip of a stored zip, archivemount of a ustar archive), each as a
fraction of reading the extracted tree from the disk (higher is better), and
each mount's start-up in milliseconds. A peer that is not installed says so
in its column. See docs/vffmount.md, "vffmount's benchmark"."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import bench

ROOT = bench.ROOT
MiB = bench.MiB


def drop_cached(paths):
    """Lets the kernel forget the pages of these files (or of every file under
    these directories), as after a reboot; the rest of the machine keeps its
    cache."""
    os.sync()  # dirty pages are not dropped
    for path in paths:
        files = [path] if os.path.isfile(path) else [os.path.join(r, f) for r, _, fs in os.walk(path) for f in fs]
        for name in files:
            fd = os.open(name, os.O_RDONLY)
            try:
                os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            finally:
                os.close(fd)


class Mounter:
    """A program that mounts one input file at a directory, in the background."""

    def __init__(self, name, command, input_file):
        self.name = name
        self.command = command  # with INPUT and POINT where they go
        self.input = input_file

    def mount(self, point):
        """Seconds from the command's start until it has returned, mounted."""
        args = [self.input if a == "INPUT" else point if a == "POINT" else a for a in self.command]
        start = time.perf_counter()
        done = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        if done.returncode not in (0, 1) or not os.path.ismount(point):
            sys.exit(f"{self.name}: mount failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
        return seconds


class Mounted:
    """`mounter`'s input at a new mount point under `scratch`, until left."""

    def __init__(self, mounter, scratch):
        self.point = tempfile.mkdtemp(prefix="mnt-", dir=scratch)
        self.startup = mounter.mount(self.point)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        subprocess.run(["fusermount3", "-u", self.point], check=True)
        # The unmount returns before the daemon has let go of the point.
        for _ in range(500):
            try:
                os.rmdir(self.point)
                break
            except OSError:
                time.sleep(0.01)


def seconds_of(command, cwd, shell=False):
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        subprocess.run(command, cwd=cwd, stdout=null, check=True, shell=shell)
        return time.perf_counter() - start


FIND_STAT = "find . -type f -print0 | xargs -0 stat >/dev/null"


def inputs(scratch, name, members):
    """The folder file, the same members as the peers' formats, and the tree."""
    folder, archive, tree = bench.write_inputs(scratch, name, members, False)
    base = os.path.dirname(folder)
    image = os.path.join(base, "data.sqfs")
    if shutil.which("mksquashfs") and not os.path.exists(image):
        subprocess.run(["mksquashfs", tree, image, "-noI", "-noD", "-noF", "-noX", "-no-progress", "-quiet"],
                       check=True, stdout=subprocess.DEVNULL)
    zipped = os.path.join(base, "data.zip")
    if shutil.which("zip") and not os.path.exists(zipped):
        subprocess.run(["zip", "-0", "-q", "-r", zipped, "."], cwd=tree, check=True)
    elif not os.path.exists(zipped):
        bench.write_zip(scratch, name, tree)
    return {"folder": folder, "tar": archive, "sqfs": image, "zip": zipped}, tree


def mounters(vffmount, before, files):
    """Every column: each program installed, or (name, None)."""
    columns = [(Mounter("vffmount", [vffmount, "INPUT", "POINT"], files["folder"]))]
    if before:
        columns.append(Mounter("vffmount before", [before, "INPUT", "POINT"], files["folder"]))
    peers = [("squashfuse_ll", ["squashfuse_ll", "INPUT", "POINT"], "sqfs"),
             ("fuse-zip", ["fuse-zip", "-r", "INPUT", "POINT"], "zip"),
             ("archivemount", ["archivemount", "-o", "readonly", "INPUT", "POINT"], "tar")]
    for name, command, kind in peers:
        installed = shutil.which(command[0]) and os.path.exists(files[kind])
        columns.append(Mounter(name, command, files[kind]) if installed else (name, None))
    return columns


def one_round(mounter, workload, files, tree, scratch):
    """{task: (tree seconds, mount seconds)} of one round, and the start-up."""
    cat = ["cat", *files]
    measured = {}
    drop_cached([mounter.input, tree])
    tree_cold = seconds_of(cat, tree)
    with Mounted(mounter, scratch) as m:
        measured["cat, page cache dropped"] = (tree_cold, seconds_of(cat, m.point))
    bench.warm([mounter.input, tree])
    tree_warm = seconds_of(cat, tree)
    with Mounted(mounter, scratch) as m:
        startup = m.startup
        measured["cat on a new mount" + (", folder file cached" if workload == "big" else "")] = (
            tree_warm, seconds_of(cat, m.point))
        if workload == "small":
            measured["cat again on the same mount"] = (tree_warm, seconds_of(cat, m.point))
    if workload == "small":
        with Mounted(mounter, scratch) as m:
            measured["ls -lR on a new mount"] = (seconds_of(["ls", "-lR"], tree), seconds_of(["ls", "-lR"], m.point))
        with Mounted(mounter, scratch) as m:
            measured["find | xargs stat on a new mount"] = (seconds_of(FIND_STAT, tree, True),
                                                            seconds_of(FIND_STAT, m.point, True))
    return measured, startup


def bench_workload(columns, scratch, workload, members, runs):
    """{(workload, task): {column: text}} for one workload."""
    files, tree = inputs(scratch, workload, members)
    installed = [c for c in columns if not isinstance(c, tuple)]
    for mounter in installed:
        with Mounted(mounter, scratch) as m:
            if not bench.same_tree(m.point, tree):
                sys.exit(f"{workload}: {mounter.name} shows other files or bytes than the extracted tree")
    names = [member for member, _ in members]
    ratios = {}
    startups = {}
    for run in range(runs + (runs > 1)):  # a first round warms up, where there are several
        # Rounds rotated: no program always runs first or after another.
        order = installed[run % len(installed):] + installed[:run % len(installed)]
        for mounter in order:
            measured, startup = one_round(mounter, workload, names, tree, scratch)
            if runs > 1 and run == 0:
                continue
            for task, (tree_s, mount_s) in measured.items():
                ratios.setdefault(task, {}).setdefault(mounter.name, []).append(tree_s / mount_s)
            startups.setdefault(mounter.name, []).append(startup)
    rows = {}
    for task, by_column in ratios.items():
        rows[(workload, task)] = {name: f"{statistics.median(values):.2f}" for name, values in by_column.items()}
    if workload == "small":
        rows[(workload, "start-up")] = {name: f"{statistics.median(v) * 1000:.0f} ms" for name, v in startups.items()}
    for row in rows.values():
        for column in columns:
            if isinstance(column, tuple):
                row[column[0]] = "not installed"
    return rows


def main():
    parser = bench.arguments(__doc__, 5)
    parser.add_argument("--vffmount", default=os.path.join(ROOT, "build-tests", "vffmount"))
    parser.add_argument("--before", help="another vffmount, shown in a column of its own (an earlier build)")
    args = parser.parse_args()
    runs, scratch = bench.runs_and_scratch(args, "vffmount-bench-")
    chosen = bench.workloads(args.tiny)
    rows = {}
    for workload in ("big", "small"):
        files, _ = inputs(scratch, workload, chosen[workload][0])
        columns = mounters(os.path.abspath(args.vffmount), args.before and os.path.abspath(args.before), files)
        rows.update(bench_workload(columns, scratch, workload, chosen[workload][0], runs))
    names = [c[0] if isinstance(c, tuple) else c.name for c in columns]
    print("Speed as a fraction of reading the extracted tree (higher is better); start-up in ms.")
    print(f"| task | {' | '.join(names)} |")
    print(f"|---|{'---:|' * len(names)}")
    for (workload, task), row in rows.items():
        print(f"| {workload}, {task} | {' | '.join(row.get(n, '') for n in names)} |")
    if not args.scratch:
        subprocess.run(["rm", "-rf", scratch], check=True)


if __name__ == "__main__":
    main()
