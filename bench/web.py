#!/usr/bin/env python3
"""Times the web page against the native vff on bench.py's workloads:
opening and listing `small` (32,767 members) against `vff -l`, reading
every member of `big` against `vff -p`, and replacing one member of `big`
and saving the folder file against `vff -r` of the same on disk, through the
module under node and in the page in Chromium. See docs/web.md."""

import json
import os
import shutil
import statistics
import subprocess
import sys

import bench


def native_runs(vff, small, big, runs):
    """vff's seconds for each task, to /dev/null (where vff -p splices and
    copies nothing) and through a pipe (where it copies every byte)."""
    tools = {
        "list": {"vff -l": [vff, "-l", small]},
        "read": {"vff -p": [vff, "-p", big], "vff -p | cat": ["sh", "-c", '"$0" -p "$1" | cat', vff, big]},
    }
    seconds = {task: {tool: [] for tool in commands} for task, commands in tools.items()}
    for run in range(runs + 1):  # the first round warms up and is not kept
        for task, commands in tools.items():
            for tool, command in commands.items():
                taken = bench.timed(command, os.path.dirname(small))
                if run > 0 or runs == 1:
                    seconds[task][tool].append(taken)
    return seconds


def replace_runs(vff, big, member, runs):
    """vff -r of one small FILE over a member of a fresh copy of big: it
    writes the whole folder file anew beside the old one."""
    work = os.path.join(os.path.dirname(big), "replace")
    os.makedirs(work, exist_ok=True)
    copy = os.path.join(work, "data.tv1")
    with open(os.path.join(work, member), "wb") as f:
        f.write(b"changed" * 16)
    seconds = []
    for run in range(runs + 1):
        shutil.copyfile(big, copy)
        taken = bench.timed([vff, "-r", "-q", copy, member], work)
        if run > 0 or runs == 1:
            seconds.append(taken)
    shutil.rmtree(work)
    return seconds


def main():
    parser = bench.arguments(__doc__, 5)
    parser.add_argument("--vff", default=os.path.join(bench.ROOT, "build", "vff"))
    parser.add_argument("--page", default=os.path.join(bench.ROOT, "build-web", "page"))
    args = parser.parse_args()
    runs, scratch = bench.runs_and_scratch(args, "kelpo-bench-")
    chosen = bench.workloads(args.tiny)
    small = bench.write_inputs(scratch, "small", *chosen["small"])[0]
    big = bench.write_inputs(scratch, "big", *chosen["big"])[0]
    bench.warm([small, big])

    native = native_runs(os.path.abspath(args.vff), small, big, runs)
    member = chosen["big"][0][0][0]
    native["replace"] = {"vff -r": replace_runs(os.path.abspath(args.vff), big, member, runs)}
    done = subprocess.run(["node", os.path.join(bench.ROOT, "bench", "web.js"), args.page, small, big, str(runs), member],
                          check=True, capture_output=True, text=True)
    web = json.loads(done.stdout)

    megabytes = os.path.getsize(big) / bench.MiB
    print(f"{'task':<24} | {'tool':<16} | {'median s':>9} | {'/ first':>8}")
    print("-" * 66)
    for task, title in (("list", "open and list small"), ("read", f"read big ({megabytes:.1f} MiB)"),
                        ("replace", "replace one, save big")):
        medians = {tool: statistics.median(times) for tool, times in native[task].items()}
        medians["module (node)"] = statistics.median(web["module"][task])
        medians["page (Chromium)"] = statistics.median(web["page"][task])
        first = next(iter(medians.values()))
        for i, (tool, median) in enumerate(medians.items()):
            print(f"{title if i == 0 else '':<24} | {tool:<16} | {median:>9.4f} | {median / first:>8.2f}")
    if not args.scratch:
        subprocess.run(["rm", "-rf", scratch], check=True)


if __name__ == "__main__":
    sys.exit(main())
