#!/usr/bin/env python3
"""Benchmark of the whole dorvex run against the file-system work it cannot
avoid. Builds a release build, makes synthetic boards of 100, 1000 and 9999
conferences, runs dorvex and the baseline on each repeatedly and prints, per
listed conference, the median wall time and the system calls, and the peak
resident memory of each. It prints figures and never fails on a time.

    bench/run.py [--runs N]
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")
SIZES = (100, 1000, 9999)
CONFIG = b"\r\nmsgs/\r\nTOPCONF\r\n100\r\nN\r\nBusiest conferences\r\n0\r\n\r\n"


def build():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DDORVEX_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--target", "dorvex",
                    "make_board", "dorvex_baseline"],
                   check=True, stdout=subprocess.DEVNULL)


def make_board(directory, conferences):
    summary = subprocess.run(
        [os.path.join(BUILD, "make_board"), "--synthetic", str(conferences),
         os.path.join(directory, "msgs")],
        check=True, capture_output=True, text=True).stdout.split()
    with open(os.path.join(directory, "DORVEX.CFG"), "wb") as config:
        config.write(CONFIG)
    return dict(zip(summary[0::2], map(int, summary[1::2])))


def run_once(command, directory):
    """Wall seconds of one run."""
    start = time.perf_counter()
    result = subprocess.run(command, cwd=directory, stdout=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed in {directory}")
    return elapsed


def peak_memory(command, directory):
    """Peak resident KiB, by GNU time: a child of this script would count
    the script's own image, which the fork copies before the exec."""
    if not os.path.exists("/usr/bin/time"):
        return None
    with tempfile.NamedTemporaryFile("r") as out:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name] + command,
                       cwd=directory, check=True, stdout=subprocess.DEVNULL)
        return int(out.read().split()[-1])


def syscalls(command, directory):
    if shutil.which("strace") is None:
        return None
    with tempfile.NamedTemporaryFile("r") as out:
        subprocess.run(["strace", "-f", "-c", "-o", out.name] + command,
                       cwd=directory, check=True, stdout=subprocess.DEVNULL)
        match = re.search(r"^\s*100\.00\s+\S+\s+\S+\s+(\d+)", out.read(), re.M)
        return int(match.group(1)) if match else None


def measure(commands, directory, runs):
    """Median wall seconds, peak KiB and system calls of each command; the
    runs of the commands alternate, so that the machine's noise falls on
    all of them alike."""
    for command in commands:
        run_once(command, directory)  # warm the cache
    samples = [[] for _ in commands]
    for _ in range(runs):
        for command, times in zip(commands, samples):
            times.append(run_once(command, directory))
    return [(statistics.median(times), peak_memory(command, directory),
             syscalls(command, directory))
            for command, times in zip(commands, samples)]


def linear_fit(points):
    """Least-squares slope and intercept of (listed, seconds) points."""
    count = len(points)
    mean_n = sum(n for n, _ in points) / count
    mean_w = sum(w for _, w in points) / count
    slope = (sum((n - mean_n) * (w - mean_w) for n, w in points) /
             sum((n - mean_n) ** 2 for n, _ in points))
    return slope, mean_w - slope * mean_n


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=11)
    arguments = parser.parse_args()
    build()
    dorvex = [os.path.join(BUILD, "dorvex")]
    baseline = [os.path.join(BUILD, "dorvex_baseline"), "msgs"]

    print(f"{'board':>6} {'listed':>6} {'program':>9} {'us/conf':>8} "
          f"{'ratio':>6} {'calls/conf':>10} {'peak KiB':>9}")
    walls = {"baseline": [], "dorvex": []}
    with tempfile.TemporaryDirectory(prefix="dorvex-bench-") as scratch:
        for size in SIZES:
            directory = os.path.join(scratch, str(size))
            os.mkdir(directory)
            counts = make_board(directory, size)
            listed = counts["listed"]
            base, ours = measure([baseline, dorvex], directory, arguments.runs)
            for name, figures in (("baseline", base), ("dorvex", ours)):
                wall, peak, calls = figures
                walls[name].append((listed, wall))
                per_call = "n/a" if calls is None else f"{calls / listed:.2f}"
                peak = "n/a" if peak is None else peak
                print(f"{size:>6} {listed:>6} {name:>9} "
                      f"{wall / listed * 1e6:>8.2f} {wall / base[0]:>6.2f} "
                      f"{per_call:>10} {peak:>9}")
    print()
    slopes = {}
    for name, points in walls.items():
        slope, intercept = linear_fit(points)
        slopes[name] = slope
        worst = max(abs(w - (intercept + slope * n)) / w for n, w in points)
        print(f"{name:>9}: {slope * 1e6:.2f} us per listed conference + "
              f"{intercept * 1e3:.2f} ms fixed (fit within {worst:.0%})")
    print(f"per-conference cost against the baseline: "
          f"{slopes['dorvex'] / slopes['baseline']:.2f}")
    print("us/conf: median wall time per listed conference; ratio: against "
          "the baseline on the same board;\ncalls/conf: system calls "
          "(strace -c) per listed conference; peak KiB: peak resident memory.")


if __name__ == "__main__":
    main()
