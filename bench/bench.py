#!/usr/bin/env python3
"""Times kelpo against GNU tar (and bsdtar where installed) extracting the same
members, with `cp -r` of the extracted tree as the floor for making those
files. See docs/benchmarks.md."""

import argparse
import filecmp
import math
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MiB = 1 << 20
JOBS = (1, 4, os.cpu_count())


def workloads(tiny):
    """name -> (list of (member name, size), past_end). Sizes are bytes."""
    rng = random.Random(1)
    scale = 1 / 256 if tiny else 1
    small = 200 if tiny else 32767

    def log_uniform(count, top):
        return [int(math.exp(rng.uniform(0, math.log(top + 1)))) - 1 for _ in range(count)]

    def members(prefix, sizes):
        return [(f"{prefix}{i:05d}.DAT", size) for i, size in enumerate(sizes, 1)]

    return {
        "big": (members("B", [int(16 * MiB * scale)] * (4 if tiny else 64)), False),
        "small": (members("S", [64] * small), False),
        "mixed": (members("M", log_uniform(50 if tiny else 2000, int(4 * MiB * scale))), False),
        "zerofill": (members("Z", [int(32 * MiB * scale)] * 8), True),
        # The same shapes halved, to show how cost grows.
        "small/2": (members("S", [64] * (small // 2)), False),
        "big/2": (members("B", [int(8 * MiB * scale)] * (4 if tiny else 64)), False),
    }


def write_inputs(scratch, name, members, past_end):
    """The folder file, the same members as a ustar archive, and the tree."""
    base = os.path.join(scratch, name.replace("/", "-half"))
    os.makedirs(base, exist_ok=True)
    folder, archive, tree = (os.path.join(base, n) for n in ("data.tv1", "data.tar", "tree"))
    if os.path.exists(os.path.join(base, "done")):
        return folder, archive, tree
    shutil.rmtree(tree, ignore_errors=True)
    os.makedirs(tree)
    rng = random.Random(zlib.crc32(name.encode()))  # the same bytes in every run
    header = bytearray(64)
    header[0:20] = b"Velkrune File Folder"
    struct.pack_into("<h", header, 34, len(members))
    data_start = 64 + 32 * len(members)
    with open(folder, "wb") as out:
        out.write(header)
        offset = data_start
        for member, size in members:
            entry = bytearray(32)
            entry[0:len(member)] = member.encode()
            struct.pack_into("<ii", entry, 16, data_start + 16 if past_end else offset, size)
            out.write(entry)
            offset += 0 if past_end else size
        for member, size in members:
            data = bytes(size) if past_end else rng.randbytes(size)
            if not past_end:
                out.write(data)
            with open(os.path.join(tree, member), "wb") as f:
                f.write(data)
    with tarfile.open(archive, "w", format=tarfile.USTAR_FORMAT) as tar:
        for member, _ in members:
            tar.add(os.path.join(tree, member), arcname=member)
    open(os.path.join(base, "done"), "w").close()
    return folder, archive, tree


def warm(paths):
    """Reads every input once, so that every tool starts from a warm cache."""
    for path in paths:
        files = [path] if os.path.isfile(path) else [os.path.join(r, f) for r, _, fs in os.walk(path) for f in fs]
        for name in files:
            with open(name, "rb") as fh:
                while fh.read(8 * MiB):
                    pass


def timed(command, cwd, statuses=(0,)):
    """Wall seconds of one run of `command` in `cwd`, which must end with one
    of `statuses`."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        done = subprocess.run(command, cwd=cwd, stdout=null, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
    if done.returncode not in statuses:
        sys.exit(f"{command[0]} failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
    return seconds


def peak_rss(command, cwd, statuses=(0,)):
    """Peak resident memory (KiB) of one run, untimed. A forked child keeps the
    forking process's peak across exec, so a small process forks it: GNU time."""
    with open(os.devnull, "wb") as null:
        done = subprocess.run(["/usr/bin/time", "-f", "%M", *command], cwd=cwd, stdout=null,
                              stderr=subprocess.PIPE)
    lines = done.stderr.decode().strip().splitlines()
    # GNU time tells a non-zero status on a line of its own before the figure.
    if done.returncode not in statuses:
        sys.exit(f"{command[0]} failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
    return int(lines[-1])


def same_tree(a, b):
    names = sorted(os.listdir(a))
    if names != sorted(os.listdir(b)):
        return False
    return all(filecmp.cmp(os.path.join(a, n), os.path.join(b, n), shallow=False) for n in names)


def timed_into(command, cwd, output):
    """Wall seconds of one run of `command` in `cwd`, its standard output
    written to the file `output`."""
    with open(output, "wb") as out:
        start = time.perf_counter()
        done = subprocess.run(command, cwd=cwd, stdout=out, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{command[0]} failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
    return seconds


def bench_writing(vff, scratch, chosen, runs):
    """vff -c of each workload's tree against tar -cf and bsdtar -cf of the
    same files, and against the floor, cat of the files into one file; then
    vff -u of one small member of big against cp of its folder file, as both
    copy the whole file. Rows: (workload, tool, median, min, max, vff/tool,
    peak RSS KiB)."""
    rows = []
    for name, (members, past_end) in chosen.items():
        folder, _, tree = write_inputs(scratch, name, members, past_end)
        files = [member for member, _ in members]
        out = os.path.join(scratch, "created")
        # vff flushes the new folder file to the disk before it renames it;
        # the floor with that flush is cat followed by sync of its output.
        tools = {
            "vff -c": [vff, "-c", "-q", out, *files],
            "tar -cf": ["tar", "-cf", out, *files],
            "cat": ["cat", *files],
            "cat+sync": ["sh", "-c", 'out=$1; shift; cat "$@" > "$out" && sync "$out"', "sh", out, *files],
        }
        if shutil.which("bsdtar"):
            tools["bsdtar -cf"] = ["bsdtar", "-cf", out, *files]
        warm([tree])

        def run_tool(tool):
            if os.path.exists(out):
                os.remove(out)
            # Every tool starts with nothing left for the disk to write.
            os.sync()
            if tool == "cat":
                return timed_into(tools[tool], tree, out)
            return timed(tools[tool], tree)

        # Correctness once: the tree back in the layout the benchmark's own
        # folder files have (all but zerofill's, whose entries share bytes).
        run_tool("vff -c")
        if not past_end and not filecmp.cmp(out, folder, shallow=False):
            sys.exit(f"{name}: vff -c made other bytes than the workload's folder file")
        rss = {"vff -c": peak_rss(tools["vff -c"], tree)}
        times = {tool: [] for tool in tools}
        order = list(tools)
        for run in range(runs + 1):
            order = order[1:] + order[:1]
            for tool in order:
                seconds = run_tool(tool)
                if run > 0 or runs == 1:
                    times[tool].append(seconds)
        os.remove(out)
        for tool in tools:
            ratios = [v / t for v, t in zip(times["vff -c"], times[tool])]
            rows.append((name, tool, times[tool], statistics.median(ratios), rss.get(tool)))

    if "big" in chosen:
        rows += bench_edits(vff, scratch, chosen["big"], runs)
    return rows


def bench_edits(vff, scratch, big, runs):
    """Each edit of big against cp and cp + sync of its folder file, as every
    edit writes the whole file anew (but -u --in-place): -u and -r of one small FILE, --delete
    of one member, --compact after 64 -u --in-place updates that each left dead bytes."""
    folder, _, _ = write_inputs(scratch, "big", *big)
    work = os.path.join(scratch, "edit")
    os.makedirs(work, exist_ok=True)
    copy = os.path.join(work, "data.tv1")
    first = big[0][0][0]
    small = os.path.join(work, first)
    with open(small, "wb") as f:
        f.write(b"changed" * 16)
    added = os.path.join(work, "ADDED.DAT")
    with open(added, "wb") as f:
        f.write(b"added" * 16)
    # 64 updates in place, each longer than the last: each appends and
    # leaves the member's old bytes behind.
    updated = os.path.join(scratch, "updated.tv1")
    shutil.copyfile(folder, updated)
    for n in range(64):
        with open(small, "wb") as f:
            f.write(b"u" * (4096 * (n + 2)))
        subprocess.run([vff, "-u", "--in-place", "-q", updated, small], check=True)
    with open(small, "wb") as f:
        f.write(b"changed!" * 8)  # 64 bytes
    edits = {
        "vff -u": (folder, [vff, "-u", "-q", copy, small]),
        "vff -u --in-place": (folder, [vff, "-u", "--in-place", "-q", copy, small]),
        "vff -r": (folder, [vff, "-r", "-q", copy, added]),
        "vff --delete": (folder, [vff, "--delete", "-q", copy, first]),
        "vff --compact": (updated, [vff, "--compact", "-q", copy]),
    }
    rows = []
    for edit, (start, command) in edits.items():
        tools = {edit: command, "cp": ["cp", start, copy],
                 "cp+sync": ["sh", "-c", 'cp "$1" "$2" && sync "$2"', "sh", start, copy]}
        times = {tool: [] for tool in tools}
        for run in range(runs + 1):
            for tool in tools:
                shutil.copyfile(start, copy)
                os.sync()
                seconds = timed(tools[tool], work)
                if run > 0 or runs == 1:
                    times[tool].append(seconds)
        shutil.copyfile(start, copy)
        rss = {edit: peak_rss(command, work)}
        for tool in tools:
            ratios = [v / t for v, t in zip(times[edit], times[tool])]
            rows.append(("big", tool, times[tool], statistics.median(ratios), rss.get(tool)))
    shutil.rmtree(work)
    os.remove(updated)
    return rows


def print_writing(rows):
    print(f"{'workload':<9} | {'tool':<17} | {'median s (min-max)':<26} | {'vff/tool':>8} | peak RSS")
    print("-" * 84)
    for name, tool, times, ratio, peak in rows:
        span = f"{statistics.median(times):.4f} ({min(times):.4f}-{max(times):.4f})"
        memory = f"{peak / 1024:.2f} MiB" if peak else ""
        print(f"{name:<9} | {tool:<17} | {span:<26} | {ratio:>8.2f} | {memory}")


def compare(commands, runs, scratch, statuses=(0,)):
    """Median seconds, the median of the first command's time over each one's,
    the peak RSS (KiB) and the median of each one's time over the second
    command's (the peer), each command run in turn in fresh directories.
    A command is a function of the fresh directory it runs in, and ends with
    one of `statuses`."""
    def fresh():
        return tempfile.mkdtemp(prefix="run-", dir=scratch)

    rss = {}
    for tool, command in commands.items():
        where = fresh()
        rss[tool] = peak_rss(command(where), where, statuses)
        shutil.rmtree(where)
    times = {tool: [] for tool in commands}
    order = list(commands)
    for run in range(runs + 1):  # the first round warms up and is not kept
        order = order[1:] + order[:1]
        for tool in order:
            where = fresh()
            seconds = timed(commands[tool](where), where, statuses)
            shutil.rmtree(where)
            if run > 0 or runs == 1:
                times[tool].append(seconds)
    first, peer = list(commands)[:2]
    return {tool: (statistics.median(times[tool]),
                   statistics.median([a / b for a, b in zip(times[first], times[tool])]), rss[tool],
                   statistics.median([a / b for a, b in zip(times[tool], times[peer])]))
            for tool in commands}


def write_zip(scratch, name, tree):
    """The tree's members as a zip archive, stored as they are."""
    path = os.path.join(scratch, name.replace("/", "-half"), "data.zip")
    if not os.path.exists(path):
        with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as archive:
            for member in sorted(os.listdir(tree)):
                archive.write(os.path.join(tree, member), arcname=member)
    return path


def vff_comparisons(scratch, chosen, runs, kelpo, vff):
    """vff's workloads against the tools its users would reach for instead:
    listing against tar and unzip, extraction against kelpo, a test with
    digests against sha256sum of the same bytes."""
    rows = []
    for name, (members, past_end) in chosen.items():
        if "/" in name:
            continue
        folder, archive, tree = write_inputs(scratch, name, members, past_end)
        warm([folder, archive, tree])
        check = tempfile.mkdtemp(prefix="check-", dir=scratch)
        # Zeros past the end of the folder file are a warning: vff exits 1.
        statuses = (1,) if past_end else (0,)
        if subprocess.run([vff, "-q", "-d", check, folder]).returncode not in statuses:
            sys.exit(f"{name}: vff -d did not exit with {statuses[0]}")
        if not same_tree(check, tree):
            sys.exit(f"{name}: vff's output differs from the reference tree")
        shutil.rmtree(check)
        if name == "small":
            listing = {"vff -l": lambda d: [vff, "-l", folder], "tar -tf": lambda d: ["tar", "-tf", archive],
                       "vff -l --json": lambda d: [vff, "-l", "--json", folder]}
            if shutil.which("unzip"):
                zipped = write_zip(scratch, name, tree)
                warm([zipped])
                listing["unzip -l"] = lambda d: ["unzip", "-l", zipped]
            rows.append(("small", "list", compare(listing, runs, scratch)))
        # -j rows: a tool per job count; the machine's cores are printed with them.
        # kelpo writes into the directory it runs in, which exists; vff -d
        # makes a missing one.
        extraction = {"vff -d": lambda d: [vff, "-q", "-d", d, folder], "kelpo": lambda d: [kelpo, folder],
                      "vff -d NEW": lambda d: [vff, "-q", "-d", os.path.join(d, "new"), folder]}
        for jobs in JOBS:
            extraction[f"vff -d -j {jobs}"] = lambda d, jobs=jobs: [vff, "-q", "-j", str(jobs), "-d", d, folder]
        # kelpo exits 0 where vff warns.
        rows.append((name, "extract", compare(extraction, runs, scratch, (0, 1) if past_end else (0,))))
        if name == "big":
            files = [os.path.join(tree, m) for m, _ in members]
            testing = {"vff -t --hash=sha256": lambda d: [vff, "-tq", "--hash=sha256", folder],
                       "openssl dgst": lambda d: ["openssl", "dgst", "-sha256", *files],
                       "sha256sum": lambda d: ["sha256sum", *files]}
            for jobs in JOBS:
                testing[f"vff -t -j {jobs}"] = lambda d, jobs=jobs: [vff, "-tq", "-j", str(jobs), "--hash=sha256", folder]
            rows.append(("big", "test", compare(testing, runs, scratch)))
    sample = os.path.join(ROOT, "sample", "orvimap.tv1")
    start_up = {"vff -l": lambda d: [vff, "-l", sample], "kelpo": lambda d: [kelpo, sample]}
    rows.append(("sample", "start", compare(start_up, max(runs, 30), scratch)))
    print()
    print(f"{os.cpu_count()} cores; -j rows run with the job counts shown")
    print(f"{'workload':<9} | {'task':<7} | {'tool':<20} | {'median s':>9} | {'vff/tool':>10} | {'tool/peer':>9} | peak RSS")
    print("-" * 92)
    for name, task, results in rows:
        for tool, (median, ratio, peak, over_peer) in results.items():
            print(f"{name:<9} | {task:<7} | {tool:<20} | {median:>9.4f} | {ratio:>10.2f} | {over_peer:>9.2f} | {peak / 1024:.2f} MiB")


def build_libvff_reader(libvff_dir, scratch):
    """bench/libvff_read.c, linked with the built shared libvff."""
    program = os.path.join(scratch, "libvff_read")
    subprocess.run(["cc", "-O2", "-std=c99", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
                    os.path.join(ROOT, "bench", "libvff_read.c"), "-I", os.path.join(ROOT, "include"),
                    "-L", libvff_dir, "-lvff", f"-Wl,-rpath,{libvff_dir}", "-o", program], check=True)
    return program


def side_by_side(runs, modes, command, environment=None):
    """Runs the commands of two modes in turn, who goes first alternating;
    each prints its total, a check of what it read and its seconds. Returns
    the seconds of the runs kept and each mode's first total and check."""
    seconds = {mode: [] for mode in modes}
    results = {}
    for run in range(runs + 1):  # the first round warms up and is not kept
        for mode in (modes if run % 2 else modes[::-1]):
            done = subprocess.run(command(mode), check=True, capture_output=True, text=True, env=environment)
            total, check, elapsed = done.stdout.split()
            results.setdefault(mode, (total, check))
            if run > 0 or runs == 1:
                seconds[mode].append(float(elapsed))
    return seconds, results


def big_and_small(scratch, chosen):
    """`big` and `small` where chosen: name, members, folder file and tree,
    both read once to warm the cache."""
    for name in ("big", "small"):
        if name in chosen:
            members, past_end = chosen[name]
            folder, _, tree = write_inputs(scratch, name, members, past_end)
            warm([folder, tree])
            yield name, members, folder, tree


def bench_libvff(args, scratch, chosen, runs):
    """Every member of `big` and `small` read into a buffer through libvff,
    against a bare pread of each member's range: throughput, library/pread."""
    program = build_libvff_reader(os.path.abspath(args.libvff), scratch)
    rows = []
    for name, members, folder, _ in big_and_small(scratch, chosen):
        largest = str(max(size for _, size in members))
        seconds, results = side_by_side(runs, ("vff", "pread"), lambda mode: [program, mode, folder, largest])
        if results["vff"] != results["pread"]:
            sys.exit(f"{name}: libvff read other bytes than pread")
        megabytes = int(results["vff"][0]) / MiB
        ratios = [p / v for v, p in zip(seconds["vff"], seconds["pread"])]
        rows.append((name, megabytes, statistics.median(seconds["vff"]), statistics.median(seconds["pread"]),
                     statistics.median(ratios)))
    print()
    print(f"{'workload':<9} | {'MiB':>8} | {'libvff MiB/s':>12} | {'pread MiB/s':>11} | {'libvff/pread':>12}")
    print("-" * 65)
    for name, megabytes, vff, pread, ratio in rows:
        print(f"{name:<9} | {megabytes:>8.1f} | {megabytes / vff:>12.0f} | {megabytes / pread:>11.0f} | {ratio:>12.2f}")


def bench_python(args, scratch, chosen, runs):
    """Every member of `big` and `small` read through the Python package vff
    (bench/python_read.py) against the extracted files read by Python:
    readinto into one buffer, then read() giving new bytes each time."""
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    environment = dict(os.environ, PYTHONPATH=os.path.abspath(args.python), PYTHONDONTWRITEBYTECODE="1")
    pairs = (("readinto", "files-readinto"), ("read", "files-read"))
    rows = []
    for name, _, folder, tree in big_and_small(scratch, chosen):
        row = [name]
        for pair in pairs:
            seconds, results = side_by_side(
                runs, pair, lambda mode: [python, os.path.join(ROOT, "bench", "python_read.py"), mode, folder, tree],
                environment)
            if results[pair[0]] != results[pair[1]]:
                sys.exit(f"{name}: vff's {pair[0]} read other bytes than the files' {pair[1]}")
            megabytes = int(results[pair[0]][0]) / MiB
            ratios = [f / v for v, f in zip(seconds[pair[0]], seconds[pair[1]])]
            row += [megabytes / statistics.median(seconds[pair[0]]), megabytes / statistics.median(seconds[pair[1]]),
                    statistics.median(ratios)]
        rows.append((row, megabytes))
    print()
    print(f"{'workload':<9} | {'MiB':>7} | {'readinto':>8} | {'files':>7} | {'ratio':>5} | {'read':>7} | {'files':>7} | {'ratio':>5}")
    print("-" * 78)
    for (name, *figures), megabytes in rows:
        cells = " | ".join(f"{v:>{w}.{p}f}" for v, (w, p) in zip(figures, [(8, 0), (7, 0), (5, 2)] * 2))
        print(f"{name:<9} | {megabytes:>7.1f} | {cells}")


def bench_python_extract(args, scratch, chosen, runs):
    """extractall of `big` and `small` through the Python package vff, against
    zipfile and tarfile extracting the same members from a stored zip and a
    ustar archive (bench/python_extract.py), and the listing of each: median
    seconds, and vff's time over each peer's, a round at a time."""
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    environment = dict(os.environ, PYTHONPATH=os.path.abspath(args.python), PYTHONDONTWRITEBYTECODE="1")
    script = os.path.join(ROOT, "bench", "python_extract.py")
    rows = []
    for name, _, folder, tree in big_and_small(scratch, chosen):
        archives = {"vff": folder, "zipfile": write_zip(scratch, name, tree),
                    "tarfile": os.path.join(os.path.dirname(folder), "data.tar")}
        warm(archives.values())
        for task, suffix in (("extractall", ""), ("list", "-list")):
            modes = list(archives)
            seconds = {mode: [] for mode in modes}
            for run in range(runs + 1):  # the first round warms up and is not kept
                modes = modes[1:] + modes[:1]  # who goes first rotates
                for mode in modes:
                    out = tempfile.mkdtemp(prefix="python-", dir=scratch)
                    done = subprocess.run([python, script, mode + suffix, archives[mode], out], check=True,
                                          capture_output=True, text=True, env=environment)
                    if task == "extractall" and run == 0 and not same_tree(out, tree):
                        sys.exit(f"{name}: {mode}'s extractall differs from the reference tree")
                    shutil.rmtree(out, ignore_errors=True)
                    if run > 0 or runs == 1:
                        seconds[mode].append(float(done.stdout.split()[2]))
            ratios = [statistics.median([v / p for v, p in zip(seconds["vff"], seconds[peer])])
                      for peer in ("zipfile", "tarfile")]
            rows.append((name, task, *(statistics.median(seconds[m]) for m in archives), *ratios))
    print()
    print(f"{'workload':<9} | {'task':<10} | {'vff s':>8} | {'zipfile s':>9} | {'tarfile s':>9} | "
          f"{'vff/zipfile':>11} | {'vff/tarfile':>11}")
    print("-" * 86)
    for name, task, mine, zip_seconds, tar_seconds, over_zip, over_tar in rows:
        print(f"{name:<9} | {task:<10} | {mine:>8.4f} | {zip_seconds:>9.4f} | {tar_seconds:>9.4f} | "
              f"{over_zip:>11.2f} | {over_tar:>11.2f}")


def arguments(description, runs):
    """The options every benchmark here takes: --tiny, --runs, --scratch."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--tiny", action="store_true", help="small sizes and one run: proves the benchmark works")
    parser.add_argument("--runs", type=int, default=runs, help=f"timed runs of each (default {runs})")
    parser.add_argument("--scratch", help="where inputs and outputs go (default: a new directory under the system's temporary directory)")
    return parser


def runs_and_scratch(args, prefix):
    """How many timed runs, and the scratch directory, made where missing."""
    scratch = args.scratch or tempfile.mkdtemp(prefix=prefix)
    os.makedirs(scratch, exist_ok=True)
    return (1 if args.tiny else args.runs), scratch


def main():
    parser = arguments(__doc__, 7)
    parser.add_argument("--kelpo", default=os.path.join(ROOT, "build-tests", "kelpo"))
    parser.add_argument("--vff", default=os.path.join(ROOT, "build-tests", "vff"))
    parser.add_argument("--libvff", default=os.path.join(ROOT, "build-tests", "src", "libvff"),
                        help="the directory of the built libvff.so")
    parser.add_argument("--python", default=os.path.join(ROOT, "build-tests", "python"),
                        help="the directory of the built Python package vff")
    parser.add_argument("--only", help="comma-separated workloads")
    args = parser.parse_args()
    runs, scratch = runs_and_scratch(args, "kelpo-bench-")
    kelpo = os.path.abspath(args.kelpo)

    rows = []
    chosen = workloads(args.tiny)
    if args.only:
        chosen = {k: v for k, v in chosen.items() if k in args.only.split(",")}
    for name, (members, past_end) in chosen.items():
        folder, archive, tree = write_inputs(scratch, name, members, past_end)
        tools = {
            "kelpo": [kelpo, folder],
            "tar": ["tar", "-xf", archive],
            "cp -r": ["cp", "-r", tree, "out"],
        }
        if shutil.which("bsdtar"):
            tools["bsdtar"] = ["bsdtar", "-xf", archive]
        warm([folder, archive, tree])

        def fresh():
            return tempfile.mkdtemp(prefix="run-", dir=scratch)

        # Correctness once: kelpo's tree is the reference tree, byte for byte.
        check = fresh()
        rss = {"kelpo": peak_rss(tools["kelpo"], check)}
        if not same_tree(check, tree):
            sys.exit(f"{name}: kelpo's output differs from the reference tree")
        shutil.rmtree(check)

        for tool in tools:
            if tool != "kelpo":
                where = fresh()
                rss[tool] = peak_rss(tools[tool], where)
                shutil.rmtree(where)

        times = {tool: [] for tool in tools}
        order = list(tools)
        for run in range(runs + 1):  # the first round warms up and is not kept
            order = order[1:] + order[:1]  # alternate who goes first
            for tool in order:
                where = fresh()
                seconds = timed(tools[tool], where)
                shutil.rmtree(where)
                if run > 0 or runs == 1:
                    times[tool].append(seconds)
        for tool in tools:
            ratios = [k / t for k, t in zip(times["kelpo"], times[tool])]
            rows.append((name, tool, statistics.median(times[tool]), min(times[tool]), max(times[tool]),
                         statistics.median(ratios), rss[tool]))

    usage_rss = peak_rss([kelpo], scratch)
    print(f"{'workload':<9} | {'tool':<6} | {'median s (min-max)':<26} | {'kelpo/tool':>10} | peak RSS")
    print("-" * 75)
    for name, tool, median, low, high, ratio, peak in rows:
        span = f"{median:.4f} ({low:.4f}-{high:.4f})"
        print(f"{name:<9} | {tool:<6} | {span:<26} | {ratio:>10.2f} | {peak / 1024:.2f} MiB")
    print(f"kelpo after the usage text: peak RSS {usage_rss / 1024:.2f} MiB")
    vff_comparisons(scratch, chosen, runs, kelpo, os.path.abspath(args.vff))
    print()
    print_writing(bench_writing(os.path.abspath(args.vff), scratch, chosen, runs))
    bench_libvff(args, scratch, chosen, runs)
    bench_python(args, scratch, chosen, runs)
    bench_python_extract(args, scratch, chosen, runs)
    if not args.scratch:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
