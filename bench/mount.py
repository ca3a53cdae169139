#!/usr/bin/env python3
"""Times reading through vffmount against reading the tree that extraction
writes: cat of every member of big and small, through a fresh mount (each
read goes to vffmount) and again through the same mount (the kernel keeps
what it read), and ls -l of small's 32,767 members. See docs/vffmount.md,
"vffmount's benchmark"."""

import os
import statistics
import subprocess
import sys
import tempfile
import time

import bench

ROOT = bench.ROOT
MiB = bench.MiB


class Mounted:
    """vffmount FOLDER at a new mount point under `scratch`, until left."""

    def __init__(self, vffmount, folder, scratch):
        self.point = tempfile.mkdtemp(prefix="mnt-", dir=scratch)
        subprocess.run([vffmount, folder, self.point], check=True)

    def __enter__(self):
        return self.point

    def __exit__(self, *exc):
        subprocess.run(["fusermount3", "-u", self.point], check=True)
        # The unmount returns before vffmount has let go of the point.
        for _ in range(500):
            try:
                os.rmdir(self.point)
                break
            except OSError:
                time.sleep(0.01)


def seconds_of(command, cwd):
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        subprocess.run(command, cwd=cwd, stdout=null, check=True)
        return time.perf_counter() - start


def bench_workload(vffmount, scratch, name, members, runs):
    """Rows (workload, task, tree s, mount s, tree/mount) for one workload."""
    folder, _, tree = bench.write_inputs(scratch, name, members, False)
    bench.warm([folder, tree])
    files = [member for member, _ in members]
    with Mounted(vffmount, folder, scratch) as point:
        if not bench.same_tree(point, tree):
            sys.exit(f"{name}: the mount shows other files or bytes than the extracted tree")
    cat = ["cat", *files]
    times = {"tree": [], "fresh": [], "kept": [], "ls tree": [], "ls fresh": []}
    for run in range(runs + 1):  # the first round warms up and is not kept
        keep = run > 0 or runs == 1
        measured = {"tree": seconds_of(cat, tree)}
        with Mounted(vffmount, folder, scratch) as point:
            measured["fresh"] = seconds_of(cat, point)
            measured["kept"] = seconds_of(cat, point)
        if name == "small":
            measured["ls tree"] = seconds_of(["ls", "-l"], tree)
            with Mounted(vffmount, folder, scratch) as point:
                measured["ls fresh"] = seconds_of(["ls", "-l"], point)
        if keep:
            for key, value in measured.items():
                times[key].append(value)
    megabytes = sum(size for _, size in members) / MiB
    rows = []
    for task, tree_key, mount_key in (("cat, fresh mount", "tree", "fresh"), ("cat, read again", "tree", "kept"),
                                      ("ls -l", "ls tree", "ls fresh")):
        if not times[mount_key]:
            continue
        ratios = [t / m for t, m in zip(times[tree_key], times[mount_key])]
        rows.append((name, task, megabytes if task.startswith("cat") else None, statistics.median(times[tree_key]),
                     statistics.median(times[mount_key]), statistics.median(ratios)))
    return rows


def main():
    parser = bench.arguments(__doc__, 7)
    parser.add_argument("--vffmount", default=os.path.join(ROOT, "build-tests", "vffmount"))
    args = parser.parse_args()
    runs, scratch = bench.runs_and_scratch(args, "vffmount-bench-")
    chosen = bench.workloads(args.tiny)
    rows = []
    for name in ("big", "small"):
        rows += bench_workload(os.path.abspath(args.vffmount), scratch, name, chosen[name][0], runs)
    print(f"{'workload':<9} | {'task':<16} | {'tree s':>8} | {'mount s':>8} | {'mount MiB/s':>11} | {'mount/tree':>10}")
    print("-" * 78)
    for name, task, megabytes, tree, mount, ratio in rows:
        rate = f"{megabytes / mount:.0f}" if megabytes else ""
        print(f"{name:<9} | {task:<16} | {tree:>8.4f} | {mount:>8.4f} | {rate:>11} | {ratio:>9.2f}x")
    if not args.scratch:
        subprocess.run(["rm", "-rf", scratch], check=True)


if __name__ == "__main__":
    main()
