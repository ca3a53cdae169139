#!/usr/bin/env python3
"""Times reading through vffmount against the peer mounts of other formats
holding the same members (squashfuse_ll of an uncompressed squashfs image,
fuse-zip of a stored zip, archivemount of a ustar archive), each as a
fraction of reading the extracted tree from the disk (higher is better), and
each mount's start-up in milliseconds. A peer that is not installed says so
in its column. Each timed task has a bound (--bound seconds): a task that
runs past it is stopped, its cell says "over N s", and that program is not
timed on that task again. See docs/vffmount.md, "vffmount's benchmark"."""

import os
import signal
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


def seconds_of(command, cwd, shell=False, bound=None):
    """Wall seconds of `command`, or None once it has run `bound` seconds: it
    is stopped then, with every process it started."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        process = subprocess.Popen(command, cwd=cwd, stdout=null, shell=shell, start_new_session=True)
        try:
            status = process.wait(timeout=bound)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            return None
        if status != 0:
            sys.exit(f"{command} failed ({status}) in {cwd}")
        return time.perf_counter() - start


class Timer:
    """Times each task of each program, each within the bound; a program over
    the bound on a task is timed on it no more."""

    def __init__(self, bound):
        self.bound = bound
        self.over = set()  # (program, task)

    def time(self, name, task, command, cwd, shell=False):
        """Seconds, or None when over the bound now or before."""
        if (name, task) in self.over:
            return None
        seconds = seconds_of(command, cwd, shell, self.bound)
        if seconds is None:
            self.over.add((name, task))
        return seconds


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


def one_round(mounter, workload, files, tree, scratch, timer):
    """{task: (tree seconds, mount seconds or None)} of one round, and the
    start-up. A task over the bound ends its mount's remaining tasks too: the
    next would find the first one's pages."""
    cat = ["cat", *files]
    measured = {}

    def on_mount(m, task, command, shell=False):
        return timer.time(mounter.name, task, command, m.point, shell)

    drop_cached([mounter.input, tree])
    tree_cold = seconds_of(cat, tree)
    with Mounted(mounter, scratch) as m:
        task = "cat, page cache dropped"
        measured[task] = (tree_cold, on_mount(m, task, cat))
    bench.warm([mounter.input, tree])
    tree_warm = seconds_of(cat, tree)
    with Mounted(mounter, scratch) as m:
        startup = m.startup
        task = "cat on a new mount" + (", folder file cached" if workload == "big" else "")
        measured[task] = (tree_warm, on_mount(m, task, cat))
        if workload == "small":
            again = "cat again on the same mount"
            if measured[task][1] is None:
                timer.over.add((mounter.name, again))
            measured[again] = (tree_warm, on_mount(m, again, cat))
    if workload == "small":
        with Mounted(mounter, scratch) as m:
            task = "ls -lR on a new mount"
            measured[task] = (seconds_of(["ls", "-lR"], tree), on_mount(m, task, ["ls", "-lR"]))
        with Mounted(mounter, scratch) as m:
            task = "find | xargs stat on a new mount"
            measured[task] = (seconds_of(FIND_STAT, tree, True), on_mount(m, task, FIND_STAT, True))
    return measured, startup


def check_same(mounter, point, tree, bound):
    """Exits unless the mount shows the tree's files and bytes; a mount too
    slow to compare within the bound is not compared."""
    if seconds_of(["diff", "-r", "-q", tree, point], "/", bound=bound) is None:
        print(f"{mounter.name}: not compared with the tree (over {bound:g} s)", file=sys.stderr)


def bench_workload(columns, inputs_dir, scratch, workload, members, runs, bound):
    """{(workload, task): {column: text}} for one workload."""
    files, tree = inputs(inputs_dir, workload, members)
    installed = [c for c in columns if not isinstance(c, tuple)]
    for mounter in installed:
        with Mounted(mounter, scratch) as m:
            check_same(mounter, m.point, tree, bound)
    names = [member for member, _ in members]
    ratios = {}
    startups = {}
    timer = Timer(bound)
    tasks = {}  # in the order they are timed
    for run in range(runs + (runs > 1)):  # a first round warms up, where there are several
        # Rounds rotated: no program always runs first or after another.
        order = installed[run % len(installed):] + installed[:run % len(installed)]
        for mounter in order:
            measured, startup = one_round(mounter, workload, names, tree, scratch, timer)
            tasks.update(dict.fromkeys(measured))
            if runs > 1 and run == 0:
                continue
            for task, (tree_s, mount_s) in measured.items():
                if mount_s is not None:
                    ratios.setdefault(task, {}).setdefault(mounter.name, []).append(tree_s / mount_s)
            startups.setdefault(mounter.name, []).append(startup)
    rows = {}
    for task in tasks:
        row = rows.setdefault((workload, task), {})
        for mounter in installed:
            if (mounter.name, task) in timer.over:
                row[mounter.name] = f"over {bound:g} s"
            elif mounter.name in ratios.get(task, {}):
                row[mounter.name] = f"{statistics.median(ratios[task][mounter.name]):.2f}"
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
    parser.add_argument("--bound", type=float, default=60,
                        help="seconds a task may take before it is stopped and told as over (default 60)")
    parser.add_argument("--inputs", help="where the inputs are, or are made (default: the scratch directory)")
    args = parser.parse_args()
    runs, scratch = bench.runs_and_scratch(args, "vffmount-bench-")
    inputs_dir = args.inputs or scratch
    chosen = bench.workloads(args.tiny)
    rows = {}
    for workload in ("big", "small"):
        files, _ = inputs(inputs_dir, workload, chosen[workload][0])
        columns = mounters(os.path.abspath(args.vffmount), args.before and os.path.abspath(args.before), files)
        rows.update(bench_workload(columns, inputs_dir, scratch, workload, chosen[workload][0], runs, args.bound))
    names = [c[0] if isinstance(c, tuple) else c.name for c in columns]
    print(f"load average {' '.join(f'{x:.1f}' for x in os.getloadavg())}")
    print("Speed as a fraction of reading the extracted tree (higher is better); start-up in ms.")
    print(f"| task | {' | '.join(names)} |")
    print(f"|---|{'---:|' * len(names)}")
    for (workload, task), row in rows.items():
        shown = task.replace("|", "\\|")
        print(f"| {workload}, {shown} | {' | '.join(row.get(n, '') for n in names)} |")
    if not args.scratch:
        subprocess.run(["rm", "-rf", scratch], check=True)


if __name__ == "__main__":
    main()
