#!/usr/bin/env python3
"""`vff -d` of the small workload (32,767 members of 64 bytes) against kelpo,
into an existing directory and into a new one, with `-j 1` too; optionally
against an older vff (--before) and as another user (--user, which needs
root: each run's directory is that user's, as one it alone may write).
Rounds rotated; medians of each tool's time over kelpo's in the same round.
See docs/benchmarks.md."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import bench


def timed(command, where, user):
    if user:
        command = ["setpriv", "--reuid", user, "--regid", user if user != "nobody" else "nogroup",
                   "--clear-groups", *command]
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        done = subprocess.run(command, cwd=where, stdout=null, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{command[0]} failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
    return seconds


def main():
    parser = bench.arguments(__doc__, 11)
    parser.add_argument("--kelpo", default=os.path.join(bench.ROOT, "build-tests", "kelpo"))
    parser.add_argument("--vff", default=os.path.join(bench.ROOT, "build-tests", "vff"))
    parser.add_argument("--before", help="an older vff, timed beside")
    parser.add_argument("--user", help="run every tool as this user")
    args = parser.parse_args()
    runs, scratch = bench.runs_and_scratch(args, "vff-extract-")
    members, past_end = bench.workloads(args.tiny)["small"]
    folder, _, tree = bench.write_inputs(scratch, "small", members, past_end)
    bench.warm([folder])
    os.chmod(scratch, 0o755)
    vffs = {"vff": os.path.abspath(args.vff)}
    if args.before:
        vffs["before"] = os.path.abspath(args.before)
    tools = {"kelpo": lambda d: [os.path.abspath(args.kelpo), folder]}
    for label, vff in vffs.items():
        tools[f"{label} -d DIR"] = lambda d, vff=vff: [vff, "-q", "-d", d, folder]
        tools[f"{label} -d NEW"] = lambda d, vff=vff: [vff, "-q", "-d", os.path.join(d, "new"), folder]
        tools[f"{label} -j 1 -d DIR"] = lambda d, vff=vff: [vff, "-q", "-j", "1", "-d", d, folder]
        tools[f"{label} -j 1 -d NEW"] = lambda d, vff=vff: [vff, "-q", "-j", "1", "-d", os.path.join(d, "new"), folder]
    times = {tool: [] for tool in tools}
    order = list(tools)
    loads = []
    for run in range(runs + 1):  # the first round warms up and is not kept
        order = order[1:] + order[:1]
        for tool in order:
            where = tempfile.mkdtemp(prefix="run-", dir=scratch)
            if args.user:
                shutil.chown(where, args.user)
            seconds = timed(tools[tool](where), where, args.user)
            if tool != "kelpo" and run == 0:
                out = os.path.join(where, "new") if "NEW" in tool else where
                if not bench.same_tree(out, tree):
                    sys.exit(f"{tool}: the output differs from the reference tree")
            shutil.rmtree(where)
            if run > 0 or runs == 1:
                times[tool].append(seconds)
        loads.append(os.getloadavg()[0])
    print(f"{'tool':<18} | {'median s':>9} | {'tool/kelpo':>10} | min-max s")
    print("-" * 58)
    for tool in tools:
        ratio = statistics.median([t / k for t, k in zip(times[tool], times["kelpo"])])
        print(f"{tool:<18} | {statistics.median(times[tool]):>9.4f} | {ratio:>10.2f} | "
              f"{min(times[tool]):.3f}-{max(times[tool]):.3f}")
    print(f"{runs} rounds{' as ' + args.user if args.user else ''}; load average {min(loads):.2f}-{max(loads):.2f}")


if __name__ == "__main__":
    main()
