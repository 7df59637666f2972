#!/usr/bin/env python3
"""The folders of src/ as layers: reads every #include "folder/..." line and
fails (exit 1) when a folder reaches itself through its includes, when a
stage folder (tally, rank, bulletin) includes another stage, or when the
viewer includes a stage. Prints the folder graph either way.

    tools/check_layers.py [SRC_DIR]
"""

import os
import re
import sys

STAGES = {"tally", "rank", "bulletin"}


def folder_graph(src):
    graph = {}
    include = re.compile(r'^\s*#\s*include\s+"([^/"]+)/[^"]+"')
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path):
            continue
        graph.setdefault(folder, set())
        for name in os.listdir(path):
            if name.endswith("_test.cc") or not name.endswith((".h", ".cc")):
                continue
            with open(os.path.join(path, name), encoding="utf-8") as source:
                for line in source:
                    match = include.match(line)
                    if match and match.group(1) != folder:
                        graph[folder].add(match.group(1))
    return graph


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
    graph = folder_graph(src)
    problems = []
    for folder, includes in sorted(graph.items()):
        print(f"{folder:10} -> {', '.join(sorted(includes)) or '(nothing)'}")
        if reaches(graph, folder, folder):
            problems.append(f"{folder} reaches itself through its includes")
        if folder in STAGES and includes & STAGES:
            problems.append(f"the stage {folder} includes the stage(s) "
                            f"{', '.join(sorted(includes & STAGES))}")
        if folder == "view" and includes & STAGES:
            problems.append(f"the viewer includes the stage(s) {', '.join(sorted(includes & STAGES))}")
    for problem in problems:
        print("FAIL " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
