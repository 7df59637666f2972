#!/usr/bin/env python3
"""Benchmark of the whole dorvex run against the file-system work it cannot
avoid. Builds a release build, makes synthetic boards of 100, 1000 and 9999
conferences, runs dorvex and two baselines on each in alternating pairs and
prints, per listed conference, the median wall and CPU time, the median of
the per-pair ratios to each baseline and the system calls, and the peak
resident memory of each. It prints figures and never fails on a time.

The baselines: "baseline" opens, sizes and closes every header file and reads
MCONF.DAT once (the file work of the program's own design); "tight", the
least a run can do, written as a plain C program would and loading only the
C library, reads MCONF.DAT once, takes each listed header file's size with
one call, reads NETWORK.DAT once, formats the tally and tagged lines and
sorts them in memory with one qsort, writes and deletes the four work files
and writes the bulletin durably, in one thread.

    bench/run.py [--runs N] [--fuse]

--fuse also runs every program on the boards seen through a bindfs mount
with the kernel's entry and attribute caches off, as a board on a file
server is seen when its metadata is cold. Where the page cache can be
dropped (root, /proc/sys/vm/drop_caches writable), a cold-cache figure for
the 9999-conference board follows, and then the cost of a root run's
resolver and of --history and --since (with a year of nightly records), and
of a record of each kind: a new history's first, the same night again, a
night where one count in eight changed and one where every count did; and
of a record once the history holds a year of such nights.
"""

import argparse
import glob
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
                    "make_board", "dorvex_baseline", "dorvex_tight_baseline",
                    "dorvex_resolver_cost"],
                   check=True, stdout=subprocess.DEVNULL)


def fuse_unavailable():
    """Why the FUSE figures cannot be taken here, or None."""
    if not os.path.exists("/dev/fuse"):
        return "/dev/fuse is missing"
    if shutil.which("bindfs") is None:
        return "bindfs is not installed (Debian packages bindfs and fuse3)"
    return None


def mount(source, target):
    os.makedirs(target, exist_ok=True)
    subprocess.run(["bindfs", "-o", "entry_timeout=0,attr_timeout=0,negative_timeout=0",
                    source, target], check=True)


def unmount(target):
    for command in (["fusermount3", "-u", target], ["fusermount", "-u", target],
                    ["umount", target]):
        if shutil.which(command[0]) and subprocess.run(
                command, stderr=subprocess.DEVNULL).returncode == 0:
            return


def drop_caches():
    """Drops the page cache; False where this machine does not let it."""
    try:
        subprocess.run(["sync"], check=True)
        with open("/proc/sys/vm/drop_caches", "w") as caches:
            caches.write("3\n")
        return True
    except OSError:
        return False


def make_board(directory, conferences):
    summary = subprocess.run(
        [os.path.join(BUILD, "make_board"), "--synthetic", str(conferences),
         os.path.join(directory, "msgs")],
        check=True, capture_output=True, text=True).stdout.split()
    with open(os.path.join(directory, "DORVEX.CFG"), "wb") as config:
        config.write(CONFIG)
    return dict(zip(summary[0::2], map(int, summary[1::2])))


def run_once(command, directory):
    """Wall seconds and CPU seconds (user + system, all threads) of one run."""
    start = time.perf_counter()
    # The synthetic boards hold counts near the count column, which every
    # run warns of: the warnings are not the figures.
    child = subprocess.Popen(command, cwd=directory, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{command[0]} failed in {directory}")
    return elapsed, usage.ru_utime + usage.ru_stime


def peak_memory(command, directory):
    """Peak resident KiB, by GNU time: a child of this script would count
    the script's own image, which the fork copies before the exec."""
    if not os.path.exists("/usr/bin/time"):
        return None
    with tempfile.NamedTemporaryFile("r") as out:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name] + command,
                       cwd=directory, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        return int(out.read().split()[-1])


def syscalls(command, directory):
    if shutil.which("strace") is None:
        return None
    with tempfile.NamedTemporaryFile("r") as out:
        subprocess.run(["strace", "-f", "-c", "-o", out.name] + command,
                       cwd=directory, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        match = re.search(r"^\s*100\.00\s+\S+\s+\S+\s+(\d+)", out.read(), re.M)
        return int(match.group(1)) if match else None


def measure(commands, directory, runs):
    """The samples of each command, (wall, cpu) a run, and its peak KiB and
    system calls. The runs of the commands alternate, so that the machine's
    noise falls on all of them alike, and ratios are taken pair by pair."""
    for command in commands:
        run_once(command, directory)  # warm the cache
    samples = [[] for _ in commands]
    for _ in range(runs):
        for command, times in zip(commands, samples):
            times.append(run_once(command, directory))
    return [(times, peak_memory(command, directory), syscalls(command, directory))
            for command, times in zip(commands, samples)]


def paired(samples, against, which):
    """The median of the per-run ratios of `samples` to `against`: which 0
    for wall time, 1 for CPU time."""
    return statistics.median(a[which] / b[which] for a, b in zip(samples, against))


def linear_fit(points):
    """Least-squares slope and intercept of (listed, seconds) points."""
    count = len(points)
    mean_n = sum(n for n, _ in points) / count
    mean_w = sum(w for _, w in points) / count
    slope = (sum((n - mean_n) * (w - mean_w) for n, w in points) /
             sum((n - mean_n) ** 2 for n, _ in points))
    return slope, mean_w - slope * mean_n


def report(label, size, listed, figures):
    """Prints one line a program: per-conference wall and CPU time, the
    median per-pair ratios of both to the tight baseline and of the wall
    time to the baseline, system calls per conference and peak memory."""
    for name, (samples, peak, calls) in figures.items():
        per_call = "n/a" if calls is None else f"{calls / listed:.2f}"
        peak = "n/a" if peak is None else peak
        wall = statistics.median(w for w, _ in samples)
        cpu = statistics.median(c for _, c in samples)
        base = paired(samples, figures["baseline"][0], 0)
        tight_wall = paired(samples, figures["tight"][0], 0)
        tight_cpu = paired(samples, figures["tight"][0], 1)
        print(f"{label:>5} {size:>6} {listed:>6} {name:>9} {wall / listed * 1e6:>9.2f} "
              f"{cpu / listed * 1e6:>9.2f} {base:>6.2f} {tight_wall:>7.2f} {tight_cpu:>7.2f} "
              f"{per_call:>10} {peak:>9}")


def run_timed_at(command, directory, when):
    """Wall seconds and CPU seconds of one run at the UTC time `when`, with
    faketime."""
    environment = dict(os.environ)
    stamp = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(when))
    environment.update(LD_PRELOAD=fake_time_library(), FAKETIME="@" + stamp,
                       FAKETIME_DONT_FAKE_MONOTONIC="1")
    start = time.perf_counter()
    child = subprocess.Popen(command, cwd=directory, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, env=environment)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{command} failed in {directory}")
    return elapsed, usage.ru_utime + usage.ru_stime


def header_sizes(scratch):
    """The board of 9999 conferences: its directory, its header files in
    order and the size of each."""
    directory = os.path.join(scratch, "9999")
    headers = sorted(glob.glob(os.path.join(directory, "msgs", "M*.HDR")))
    return directory, headers, {path: os.path.getsize(path) for path in headers}


def toggle_sizes(headers, original, chosen):
    """Each header file of `headers` whose place `chosen` takes, one message
    smaller than its size in `original` (or larger, where it holds none),
    or back to it."""
    for index, path in enumerate(headers):
        if chosen(index):
            size = original[path]
            other = size - 1024 if size >= 1024 else size + 1024
            os.truncate(path, other if os.path.getsize(path) == size else size)


def record_cost(scratch, runs):
    """What a record costs on the board of 9999 conferences, against the
    plain run made at the same moment: the first record of a new history,
    the same night recorded again with nothing changed, a night where one
    conference in eight changed its count, and one where every count
    changed (each header file one message smaller, or back). Every run is
    under faketime, the plain one too, in alternating rounds."""
    if fake_time_library() is None:
        print("record figures: faketime is not installed, so no night can be set")
        return
    dorvex = os.path.join(BUILD, "dorvex")
    directory, headers, original = header_sizes(scratch)
    history = os.path.join(scratch, "record-9999.db")

    def toggle(every):
        toggle_sizes(headers, original, lambda index: index % every == 0)

    night = 24 * 60 * 60
    start = int(time.time()) - 100 * night
    recording = [dorvex, "-q", "--history", history]
    cases = ("plain", "first record", "same night again", "one in eight changed",
             "every count changed")
    samples = {name: [] for name in cases}
    for round_number in range(runs + 1):
        when = start + round_number * 3 * night
        for leftover in (history, history + "-journal"):
            if os.path.exists(leftover):
                os.remove(leftover)
        taken = {"plain": run_timed_at([dorvex, "-q"], directory, when),
                 "first record": run_timed_at(recording, directory, when),
                 "same night again": run_timed_at(recording, directory, when + 60)}
        toggle(8)
        taken["one in eight changed"] = run_timed_at(recording, directory, when + night)
        toggle(1)
        taken["every count changed"] = run_timed_at(recording, directory, when + 2 * night)
        for path, size in original.items():
            os.truncate(path, size)
        if round_number > 0:  # the first round warms the caches
            for name, sample in taken.items():
                samples[name].append(sample)
    shown = []
    for name in cases[1:]:
        wall = statistics.median(w for w, _ in samples[name])
        shown.append(f"{name} {wall * 1e3:.2f} ms ({paired(samples[name], samples['plain'], 0):.2f})")
    plain = statistics.median(w for w, _ in samples["plain"])
    print(f"record 9999: plain {plain * 1e3:.2f} ms; " + ", ".join(shown) +
          " -- wall time, and against the plain run")


def record_after_a_year(scratch, runs):
    """What a record costs once the history holds a year of nights on the
    board of 9999 conferences, one conference in eight changing its count
    each night (a different eighth each night), against the plain run at
    the same moment: a layout whose record touches every night's rows
    before it shows here, where a new history's figures cannot show it."""
    if fake_time_library() is None:
        print("record figures after a year: faketime is not installed, so no night can be set")
        return
    dorvex = os.path.join(BUILD, "dorvex")
    directory, headers, original = header_sizes(scratch)
    history = os.path.join(scratch, "year-eighths-9999.db")
    kept = history + ".kept"

    def toggle(eighth):
        toggle_sizes(headers, original, lambda index: index % 8 == eighth)

    night = 24 * 60 * 60
    start = int(time.time()) - 400 * night
    recording = [dorvex, "-q", "--history", history]
    days = 365
    for day in range(days):
        toggle(day % 8)
        run_timed_at(recording, directory, start + day * night)
    shutil.copyfile(history, kept)
    samples = {"plain": [], "record": []}
    for round_number in range(runs + 1):
        shutil.copyfile(kept, history)
        toggle(days % 8)
        when = start + days * night
        run_timed_at([dorvex, "-q"], directory, when)  # the changed files' metadata cached
        taken = {"plain": run_timed_at([dorvex, "-q"], directory, when),
                 "record": run_timed_at(recording, directory, when)}
        toggle(days % 8)
        if round_number > 0:  # the first round warms the caches
            for name, sample in taken.items():
                samples[name].append(sample)
    for path, size in original.items():
        os.truncate(path, size)
    plain = statistics.median(w for w, _ in samples["plain"])
    record = statistics.median(w for w, _ in samples["record"])
    print(f"record 9999 after a year of nights where one in eight changed "
          f"({os.path.getsize(kept) / 1e6:.2f} MB): plain {plain * 1e3:.2f} ms; one in eight "
          f"changed {record * 1e3:.2f} ms ({paired(samples['record'], samples['plain'], 0):.2f})"
          " -- wall time, and against the plain run")


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0].replace("\n", " "))
    parser.add_argument("--runs", type=int, default=11,
                        help="runs of each program on each board, alternating "
                             "(default 11 pairs)")
    parser.add_argument("--fuse", action="store_true",
                        help="also run everything through a bindfs mount with the "
                             "kernel's caches off (Debian packages bindfs and fuse3)")
    arguments = parser.parse_args()
    build()
    programs = {
        "baseline": [os.path.join(BUILD, "dorvex_baseline"), "msgs"],
        "tight": [os.path.join(BUILD, "dorvex_tight_baseline"), "msgs"],
        "dorvex": [os.path.join(BUILD, "dorvex")],
    }
    places = ["local"]
    if arguments.fuse:
        why = fuse_unavailable()
        if why:
            print(f"FUSE figures skipped: {why}")
        else:
            places.append("fuse")

    print(f"{os.cpu_count()} cores")
    print(f"{'where':>5} {'board':>6} {'listed':>6} {'program':>9} {'wall us':>9} "
          f"{'cpu us':>9} {'/base':>6} {'/tight':>7} {'cpu/tgt':>7} {'calls/conf':>10} "
          f"{'peak KiB':>9}")
    walls = {name: [] for name in programs}
    with tempfile.TemporaryDirectory(prefix="dorvex-bench-") as scratch:
        for size in SIZES:
            directory = os.path.join(scratch, str(size))
            os.mkdir(directory)
            listed = make_board(directory, size)["listed"]
            for place in places:
                where = directory
                if place == "fuse":
                    where = os.path.join(scratch, f"mnt-{size}")
                    mount(directory, where)
                try:
                    results = measure(list(programs.values()), where, arguments.runs)
                finally:
                    if place == "fuse":
                        unmount(where)
                figures = dict(zip(programs, results))
                if place == "local":
                    for name, (samples, _, _) in figures.items():
                        walls[name].append((listed, statistics.median(w for w, _ in samples)))
                report(place, size, listed, figures)
        cold(scratch, programs)
        resolver_cost(scratch, dict(zip(SIZES, (w for _, w in walls["dorvex"]))))
        history_cost(scratch, arguments.runs)
        record_cost(scratch, arguments.runs)
        record_after_a_year(scratch, arguments.runs)
    print()
    slopes = {}
    for name, points in walls.items():
        slope, intercept = linear_fit(points)
        slopes[name] = slope
        worst = max(abs(w - (intercept + slope * n)) / w for n, w in points)
        print(f"{name:>9}: {slope * 1e6:.2f} us per listed conference + "
              f"{intercept * 1e3:.2f} ms fixed (fit within {worst:.0%})")
    print(f"per-conference cost against the baseline: "
          f"{slopes['dorvex'] / slopes['baseline']:.2f}, against the tight "
          f"baseline: {slopes['dorvex'] / slopes['tight']:.2f}")
    print("wall us, cpu us: median wall and CPU time (user + system, all threads) per "
          "listed conference;\n/base, /tight: wall time against each baseline, the "
          "median of the per-pair ratios; cpu/tgt: CPU time against the\ntight "
          "baseline's, the same way; calls/conf: system calls (strace -f -c, all "
          "threads) per listed conference; peak KiB: peak resident memory.")


def resolver_cost(scratch, run_walls):
    """A root run walks every name it opens by descriptor and checks each
    directory on the way, where any other run lets the system resolve it.
    Prints what that costs on the boards of 100 and 9999 conferences: the
    median time of looking at every file of the board both ways (one thread,
    alternating rounds), their difference, and that difference against the
    median wall time of the whole root run measured above."""
    if os.geteuid() != 0:
        print("resolver figures skipped: a root run's resolver is measured as root")
        return
    for size in (100, 9999):
        directory = os.path.join(scratch, str(size))
        out = subprocess.run([os.path.join(BUILD, "dorvex_resolver_cost"), directory, str(size)],
                             check=True, capture_output=True, text=True).stdout.split()
        plain_us, guarded_us = float(out[0]), float(out[1])
        extra_us = guarded_us - plain_us
        print(f"resolver {size:>5}: looking at every file {plain_us:.0f} us as any run, "
              f"{guarded_us:.0f} us as a root run: {extra_us:.0f} us more, "
              f"{extra_us / (run_walls[size] * 1e6):.1%} of the root run's {run_walls[size] * 1e3:.2f} ms")


def fake_time_library():
    """Debian's libfaketime, which sets the date of a run; None without it."""
    found = sorted(glob.glob("/usr/lib/*/faketime/libfaketime.so.1"))
    return found[0] if found else None


def run_at(command, directory, when):
    """Runs `command` at the UTC time `when` (seconds since 1970), with
    faketime where it is installed (at the real time otherwise)."""
    environment = dict(os.environ)
    library = fake_time_library()
    if library:
        stamp = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(when))
        environment.update(LD_PRELOAD=library, FAKETIME="@" + stamp,
                           FAKETIME_DONT_FAKE_MONOTONIC="1")
    subprocess.run(command, cwd=directory, check=True, env=environment,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def history_cost(scratch, runs):
    """What --history and --since add to a run: on the boards of 100 and
    9999 conferences, a week of nightly records made first, then the plain
    run, the run that records and the one that ranks by a week's gains (and
    records too) in alternating rounds, their median wall times and the
    medians of the per-round ratios to the plain run. Then a year of nightly
    records of the boards of 100 and 9999 conferences: the size of each
    history; and a --since run on the year's history of 100 against one on
    the week's, which an index makes alike however many records there
    are."""
    dorvex = os.path.join(BUILD, "dorvex")
    night = 24 * 60 * 60
    start = int(time.time()) - 400 * night
    if fake_time_library() is None:
        print("history figures: faketime is not installed, so every record has the "
              "time of its run (the sizes and times hold; --since finds no week-old record)")
    for size in (100, 9999):
        directory = os.path.join(scratch, str(size))
        history = os.path.join(scratch, f"week-{size}.db")
        for day in range(7):
            run_at([dorvex, "-q", "--history", history], directory, start + day * night)
        commands = {
            "plain": [dorvex, "-q"],
            "--history": [dorvex, "-q", "--history", history],
            "--since 7": [dorvex, "-q", "--history", history, "--since", "7"],
        }
        samples = {name: [] for name in commands}
        for _ in range(runs):
            for name, command in commands.items():
                samples[name].append(run_once(command, directory))
        shown = []
        for name in commands:
            wall = statistics.median(w for w, _ in samples[name])
            ratio = paired(samples[name], samples["plain"], 0)
            shown.append(f"{name} {wall * 1e3:.2f} ms ({ratio:.2f})")
        print(f"history {size:>5}: " + ", ".join(shown) + " -- wall time, and against the plain run")

    for size in (100, 9999):
        directory = os.path.join(scratch, str(size))
        year = os.path.join(scratch, f"year-{size}.db")
        for day in range(365):
            run_at([dorvex, "-q", "--history", year], directory, start + day * night)
        print(f"history {size:>5}: a year of nightly records takes "
              f"{os.path.getsize(year) / 1e6:.2f} MB")
    directory = os.path.join(scratch, "100")
    year = os.path.join(scratch, "year-100.db")
    week = os.path.join(scratch, "week-100.db")
    commands = {"week": [dorvex, "-q", "--history", week, "--since", "7"],
                "year": [dorvex, "-q", "--history", year, "--since", "7"]}
    samples = {name: [] for name in commands}
    for _ in range(runs):
        for name, command in commands.items():
            samples[name].append(run_once(command, directory))
    week_wall = statistics.median(w for w, _ in samples["week"])
    year_wall = statistics.median(w for w, _ in samples["year"])
    print(f"history   100: --since 7 on the year's history {year_wall * 1e3:.2f} ms, on the "
          f"week's {week_wall * 1e3:.2f} ms ({paired(samples['year'], samples['week'], 0):.2f})")


def cold(scratch, programs):
    """The 9999-conference board with the page cache dropped before every
    run, where this machine lets the benchmark drop it."""
    directory = os.path.join(scratch, "9999")
    if not drop_caches():
        print("cold-cache figures skipped: the page cache cannot be dropped here "
              "(needs root and a writable /proc/sys/vm/drop_caches)")
        return
    times = {name: [] for name in programs}
    for _ in range(5):
        for name, command in programs.items():
            drop_caches()
            times[name].append(run_once(command, directory))
    for name in programs:
        wall = statistics.median(w for w, _ in times[name])
        print(f" cold   9999 {name:>9} {wall * 1e3:>9.1f} ms, "
              f"{paired(times[name], times['tight'], 0):.2f} of the tight baseline")


if __name__ == "__main__":
    main()
