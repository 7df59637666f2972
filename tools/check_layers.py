#!/usr/bin/env python3
"""The folders of src/ as layers: reads every #include "folder/..." line and
fails (exit 1) when a folder includes one that is not below it in LAYERS
(an arrow running back up), when a folder reaches itself through its
includes, when a stage folder (tally, rank, bulletin) includes another
stage, when the viewer includes a stage, when a folder holds more than 30%
of the program's lines, or when a file other than the platform files
(*_posix.*, *_win32.*, platform/limits.h) names the platform (_WIN32).
Prints the folder graph and each folder's share of the lines (.cc and .h,
tests left out) either way.

    tools/check_layers.py [SRC_DIR]
"""

import os
import re
import sys

# From the ground up; a folder includes only folders before it. The stages
# stand side by side, as do the check and the viewer.
LAYERS = [
    ("base",),          # the failure, the exit statuses, quoting, the version
    ("text",),          # code page 437, numbers, digests, orderings
    ("platform",),      # the system calls, the resolver, the signals
    ("files",),         # input, output and replaced files
    ("board",),         # the board's file names, the work files
    ("console",),       # the console, text output and input
    ("settings",),      # DORVEX.CFG's settings, the credit
    ("privileges",),    # root's refusals, the change to the board's user
    ("tally", "rank", "bulletin", "history"),  # the stages; the history of the counts
    ("pipeline",),      # the run, the lock, the arguments
    ("check", "view"),  # dorvex --check; dorvex-view
    ("main",),          # the programs' entries
]
STAGES = {"tally", "rank", "bulletin"}
MOST_SHARE = 0.30


def is_source(name):
    return name.endswith((".h", ".cc")) and not name.endswith("_test.cc")


def folder_graph(src):
    graph, lines = {}, {}
    include = re.compile(r'^\s*#\s*include\s+"([^/"]+)/[^"]+"')
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path):
            continue
        graph.setdefault(folder, set())
        lines[folder] = 0
        for name in os.listdir(path):
            if not is_source(name):
                continue
            with open(os.path.join(path, name), encoding="utf-8") as source:
                for line in source:
                    lines[folder] += 1
                    match = include.match(line)
                    if match and match.group(1) != folder:
                        graph[folder].add(match.group(1))
    return graph, lines


def platform_mentions(src):
    """The files outside the platform files that name the platform."""
    found = []
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            if not name.endswith((".h", ".cc")):
                continue
            if re.search(r"_(posix|win32)\.(h|cc)$", name) or f"{folder}/{name}" == "platform/limits.h":
                continue
            with open(os.path.join(path, name), encoding="utf-8") as source:
                if "_WIN32" in source.read():
                    found.append(f"{folder}/{name}")
    return found


def reaches(graph, start, goal):
    seen, todo = set(), list(graph.get(start, ()))
    while todo:
        folder = todo.pop()
        if folder == goal:
            return True
        if folder not in seen:
            seen.add(folder)
            todo.extend(graph.get(folder, ()))
    return False


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "src")
    graph, lines = folder_graph(src)
    level = {folder: depth for depth, folders in enumerate(LAYERS) for folder in folders}
    total = sum(lines.values())
    problems = []
    for folder in sorted(graph, key=lambda f: (level.get(f, len(LAYERS)), f)):
        includes = graph[folder]
        share = lines[folder] / total if total else 0
        print(f"{folder:10} {lines[folder]:>6} lines {share:>4.0%}  -> "
              f"{', '.join(sorted(includes)) or '(nothing)'}")
        if folder not in level:
            problems.append(f"{folder} is no layer of the check's: add it to LAYERS")
            continue
        for included in sorted(includes):
            if level.get(included, len(LAYERS)) > level[folder] or (
                    level.get(included) == level[folder] and included != folder
                    and not (folder in STAGES and included in STAGES)
                    and not {folder, included} <= {"check", "view"}):
                problems.append(f"{folder} includes {included}, which is not below it")
        if reaches(graph, folder, folder):
            problems.append(f"{folder} reaches itself through its includes")
        if folder in STAGES and includes & STAGES:
            problems.append(f"the stage {folder} includes the stage(s) "
                            f"{', '.join(sorted(includes & STAGES))}")
        if folder == "view" and includes & (STAGES | {"pipeline", "check"}):
            problems.append(f"the viewer includes {', '.join(sorted(includes & (STAGES | {'pipeline', 'check'})))}")
        if folder == "check" and "view" in includes:
            problems.append("the check includes the viewer")
        if share > MOST_SHARE:
            problems.append(f"{folder} holds {share:.0%} of the lines, more than {MOST_SHARE:.0%}")
    for name in platform_mentions(src):
        problems.append(f"{name} names the platform (_WIN32): move that part into a "
                        f"*_posix.cc/*_win32.cc pair or platform/limits.h")
    for problem in problems:
        print("FAIL " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
