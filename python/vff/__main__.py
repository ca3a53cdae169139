"""python3 -m vff: list, test or extract folder files, in vff's words and
with its exit statuses (0 done, 1 done with a warning, 2 an error)."""

from __future__ import annotations

import argparse
import os
import sys
from collections.abc import Iterable

import vff


def counted(number: int, word: str) -> str:
    return f"{number} {word}" if number == 1 else f"{number} {word}s"


class Run:
    """One run over the folder files: what it told, and so its exit status."""

    def __init__(self) -> None:
        self.worst = 0

    def say(self, severity: str, place: str, text: str) -> None:
        if severity != "note":
            self.worst = max(self.worst, 2 if severity == "error" else 1)
        print(f"vff: {place}: {severity}: {text}", file=sys.stderr, flush=True)

    def tell(self, problems: Iterable[vff.Problem], place: str) -> None:
        for problem in problems:
            self.say(problem.severity, place, problem.text)


class StandardOutputError(Exception):
    """Standard output refused a write: the run cannot go on."""

    def __init__(self, error: OSError) -> None:
        super().__init__(error.strerror)
        self.error = error


class GuardedOutput:
    """Standard output, whose refusal is told apart from any other system's."""

    def __init__(self, stream) -> None:  # type: ignore[no-untyped-def]
        self.stream = stream

    def write(self, text: str) -> int:
        try:
            return self.stream.write(text)
        except OSError as error:
            raise StandardOutputError(error) from error

    def flush(self) -> None:
        try:
            self.stream.flush()
        except OSError as error:
            raise StandardOutputError(error) from error

    def __getattr__(self, name: str):  # type: ignore[no-untyped-def]
        return getattr(self.stream, name)


def shown(member: vff.Member) -> str:
    return member.name or f"member {member.index + 1}"


def file_length(path: str) -> int:
    return os.stat(path).st_size


def verdict(problems: list[vff.Problem]) -> str:
    parts = [counted(sum(1 for p in problems if p.severity == s), s) for s in ("error", "warning", "note")
             if any(p.severity == s for p in problems)]
    return ", ".join(parts) or "ok"


def list_folder(run: Run, path: str, folder: vff.Folder) -> None:
    members = folder.members()
    total = sum(member.length for member in members)
    print(f"{path}: {counted(len(members), 'member')}, {counted(total, 'byte')} in a file of "
          f"{counted(file_length(path), 'byte')}")
    for problem in folder.problems:
        print(f"  ({problem.severity}: {problem.text})")
    if members:
        print("     #      offset      length  name")
    for member in members:
        notes = "".join(f"  ({p.severity}: {p.text})" for p in member.problem_list)
        print(f"{member.index + 1:6d}{member.offset:12d}{member.length:12d}  {shown(member)}{notes}")


def test_folder(run: Run, path: str, folder: vff.Folder) -> None:
    run.tell(folder.problems, path)
    told = list(folder.problems)
    for member in folder.members():
        problems = list(member.problem_list)
        run.tell(problems, f"{path}: {shown(member)}")
        if "bad_record_number" not in member.problems:
            try:
                folder.read(member)
            except vff.Error as error:
                problems.append(vff.Problem("read_failed", "error", f"cannot read it: {error}", None))
                run.say("error", f"{path}: {shown(member)}", problems[-1].text)
        told += problems
        print(f"{shown(member)}: {verdict(problems)}", flush=True)
    total = sum(member.length for member in folder.members())
    print(f"{path}: {counted(len(folder), 'member')}, {counted(total, 'byte')}: "
          f"{verdict(told) if told else 'no problems'}")


def extract_folder(run: Run, path: str, folder: vff.Folder, directory: str) -> None:
    run.tell((p for p in folder.problems if p.severity != "note"), path)
    try:
        folder._check_output(None)
    except vff.RefusedError as refusal:
        for reason in refusal.reasons:
            run.say("error", path, reason)
        return
    extracted = set(member.index for member in folder._extracted())
    written: dict[str, int] = {}
    count = size = 0
    for member in folder.members():
        place = f"{path}: {shown(member)}"
        for problem in member.problem_list:
            if problem != "duplicate_name" and problem.severity != "note":
                run.say(problem.severity, place,
                        "not extracted: " + problem.text if problem.severity == "error" else problem.text)
        if member.index not in extracted:
            continue
        if member.file_name in written:
            run.say("warning", place, f"replaces member {written[member.file_name]}, written under the same name")
        try:
            target = folder.extract(member, directory)
        except vff.ArgumentError as error:
            run.say("error", place, "not extracted: " + str(error))
            continue
        except vff.SystemRefusedError as error:
            run.say("error", place, f"cannot write it: {error.strerror}")
            continue
        written[member.file_name] = member.index + 1  # type: ignore[index]
        count += 1
        size += member.length
        print(target, flush=True)
    print(f"{path}: {counted(count, 'member')}, {counted(size, 'byte')} written")


def arguments() -> argparse.Namespace:
    parser = argparse.ArgumentParser(prog="python3 -m vff", description="List, test or extract Tarnvolde folder files.")
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("-l", "--list", action="store_true", help="list the members")
    mode.add_argument("-t", "--test", action="store_true", help="read every member, write nothing, report every problem")
    mode.add_argument("-e", "--extract", metavar="DIR", help="extract every member into DIR, made where missing")
    parser.add_argument("folders", nargs="+", metavar="FOLDER")
    return parser.parse_args()


def main() -> int:
    options = arguments()
    run = Run()
    if sys.stdout is not None:
        sys.stdout = GuardedOutput(sys.stdout)
    try:
        run_folders(run, options)
        sys.stdout.flush()
    except StandardOutputError as failure:
        print(f"vff: error: cannot write to standard output: {failure.error.strerror}", file=sys.stderr, flush=True)
        # What is still buffered would be refused again as the program ends.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 2
    return run.worst


def run_folders(run: Run, options: argparse.Namespace) -> None:
    if options.extract is not None:
        try:
            os.makedirs(options.extract, exist_ok=True)
        except OSError as error:
            run.say("error", options.extract, f"cannot make it: {error.strerror}")
            return
    for path in options.folders:
        try:
            with vff.open(path, cut_directory=True) as folder:
                if options.list:
                    list_folder(run, path, folder)
                elif options.test:
                    test_folder(run, path, folder)
                else:
                    extract_folder(run, path, folder, options.extract)
        except vff.SystemRefusedError as error:
            run.say("error", path, f"cannot open it: {error.strerror}")
        except vff.Error as error:
            run.say("error", path, str(error).removeprefix(f"{path}: "))


if __name__ == "__main__":
    sys.exit(main())
