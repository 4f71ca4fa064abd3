#!/usr/bin/env python3
"""Fails when a source includes a project header from a folder above its own.

The floors, lowest first. A folder may include its own headers and those of
any folder on a lower floor; folders on one floor do not include each other.
The top-level folders for tests, benchmarks, fuzzers and tools stand above
everything and are not checked.
"""
import pathlib
import re
import sys

FLOORS = [
    ["devices"],
    ["platform"],
    ["common", "resources", "dos"],
    ["records"],
    ["serial"],
    ["files"],
    ["reception"],
    ["samples", "viewer"],
    ["app"],
]
UNCHECKED = {"tests", "bench", "fuzz", "tools", "build"}

# platform/ has floors of its own: the renderers above the model they render.
PLATFORM_FLOORS = [
    ["types.h", "text", "memory", "events"],
    ["fs"],
    ["comm", "ui", "console"],
    ["headless", "qt", "win32"],
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def floor_of(folder, floors):
    for level, names in enumerate(floors):
        if folder in names:
            return level
    return None


def check(path, root, problems):
    parts = path.relative_to(root).parts
    own = parts[0]
    own_floor = floor_of(own, FLOORS)
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        target = match.group(1).split("/")
        if len(target) < 2:
            continue  # a header beside the file
        where = f"{path.relative_to(root)}:{number}: includes {match.group(1)}"
        target_floor = floor_of(target[0], FLOORS)
        if target_floor is None:
            continue  # a system or generated header
        if own_floor is None:
            problems.append(f"{where}: folder '{own}' has no floor in {__file__}")
        elif target_floor > own_floor or (target_floor == own_floor and target[0] != own):
            problems.append(f"{where}: '{target[0]}' is not below '{own}'")
        elif own == "platform" and target[0] == "platform" and len(parts) > 2:
            mine = floor_of(parts[1], PLATFORM_FLOORS)
            theirs = floor_of(target[1], PLATFORM_FLOORS)
            if mine is None or theirs is None:
                problems.append(f"{where}: platform/{parts[1]} or platform/{target[1]} "
                                f"has no floor in {__file__}")
            elif theirs > mine or (theirs == mine and target[1] != parts[1]):
                problems.append(f"{where}: platform/{target[1]} is not below platform/{parts[1]}")


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    problems = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".cpp", ".h") or not path.is_file():
            continue
        top = path.relative_to(root).parts[0]
        if top in UNCHECKED or top.startswith("."):
            continue
        check(path, root, problems)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"{len(problems)} include(s) run upwards", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
