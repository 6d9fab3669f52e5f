#!/usr/bin/env python3
"""Times kotelix against sqlite3 and against the floor its own contract sets.

For every workload it writes the kotelix input file and CSV copies of the
tables, then runs, in turn and --repeat times over:
  - kotelix on the input file, as built by default (row storage in 4 KiB
    pages) and with KOTELIX_HUGE_PAGES (row storage in huge pages);
  - sqlite3 importing the CSV files into an in-memory database and writing
    the same join to a CSV file;
  - the floor probes (floor_probe.cpp): copying kotelix's output file with one
    write() per line, and appending as many rows as kotelix stores to growing
    heap blocks, made present ahead as kotelix does (with 4 KiB pages and with
    huge pages).
It reports the median wall time, CPU time and peak memory of each, and the
page-fault traps per stored row from one more run of each under `perf stat`
(left out when perf is missing or refuses; the bench installs nothing). It
checks that kotelix and sqlite3 give the same result rows, and writes
bench/RESULTS.md.

    python3 bench/run.py              # the full run (a few minutes)
    python3 bench/run.py --smoke      # tiny tables, one round, no RESULTS.md
"""

import argparse
import os
import platform
import random
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import workloads  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Other work on the machine shows in the times; the report says how busy it was.
LOAD_AT_START = os.getloadavg()[0]


class Measure:
    def __init__(self, wall, cpu, peak_kib, traps=None):
        self.wall = wall
        self.cpu = cpu
        self.peak_kib = peak_kib
        self.traps = traps  # user page-fault traps, where counted


def run_timed(argv, cwd, stdin_path=None):
    """Runs argv to its end; its wall time, CPU time and peak resident memory."""
    # /usr/bin/time reports the peak memory of the program alone; the
    # launcher's own would leak into the peak that wait4 gives.
    peak_file = os.path.join(cwd, "peak.txt")
    timed = ["/usr/bin/time", "-f", "%M", "-o", peak_file] + argv
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    start = time.perf_counter()
    child = subprocess.Popen(timed, cwd=cwd, stdin=stdin, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if stdin_path:
        stdin.close()
    if child.returncode != 0:
        sys.exit("%s failed with status %d" % (" ".join(argv), child.returncode))
    with open(peak_file) as f:
        peak_kib = int(f.read().split()[-1])
    return Measure(wall, usage.ru_utime + usage.ru_stime, peak_kib)


def median(measures):
    return Measure(statistics.median(m.wall for m in measures),
                   statistics.median(m.cpu for m in measures),
                   statistics.median(m.peak_kib for m in measures))


def build_kotelix(work, name, options):
    build_dir = os.path.join(work, name)
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DKOTELIX_TESTS=OFF"] + options,
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "kotelix")


def build(work):
    """kotelix as built by default, kotelix with row storage in huge pages,
    and the floor probe (which takes kotelix's row size and step)."""
    kotelix = build_kotelix(work, "kotelix-build", ["-DKOTELIX_HUGE_PAGES=OFF"])
    kotelix_huge = build_kotelix(work, "kotelix-huge-build", ["-DKOTELIX_HUGE_PAGES=ON"])
    probe = os.path.join(work, "floor_probe")
    subprocess.run(["g++", "-O2", "-std=c++20", "-Wall", "-Wextra",
                    "-I", os.path.join(ROOT, "src"), "-o", probe,
                    os.path.join(ROOT, "bench", "floor_probe.cpp")], check=True)
    return {"kotelix": kotelix, "kotelix_huge": kotelix_huge, "probe": probe}


PERF_EVENT = "exceptions:page_fault_user"


def perf_works():
    """True when `perf stat` is installed and may count page-fault traps."""
    if shutil.which("perf") is None:
        return False
    try:
        done = subprocess.run(["perf", "stat", "-x", ",", "-e", PERF_EVENT, "true"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return done.returncode == 0 and PERF_EVENT.encode() in done.stderr \
        and not done.stderr.startswith(b"<not")


def count_traps(argv, cwd, stdin_path=None):
    """The user page-fault traps of one run of argv, counted by perf."""
    traps_file = os.path.join(cwd, "traps.txt")
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    subprocess.run(["perf", "stat", "-x", ",", "-o", traps_file, "-e", PERF_EVENT, "--"] + argv,
                   cwd=cwd, stdin=stdin, stdout=subprocess.DEVNULL, check=True)
    if stdin_path:
        stdin.close()
    with open(traps_file) as f:
        for line in f:
            fields = line.split(",")
            if len(fields) > 2 and fields[2] == PERF_EVENT:
                return int(fields[0])
    sys.exit("perf stat counted no %s for %s" % (PERF_EVENT, " ".join(argv)))


def sqlite_script(workload, folder):
    lines = [".mode csv", ".headers off"]
    lines += [".import %s.csv %s" % (t.name, t.name) for t in workload.tables]
    lines += [".output sqlite_result.csv", workload.sql + ";", ".output stdout"]
    path = os.path.join(folder, "join.sql")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")
    return path


def result_rows_of_kotelix(path):
    """The row lines of the last block, the result, apostrophes dropped."""
    with open(path, "rb") as f:
        blocks = f.read().split(b"\r\n\r\n")
    result = [b for b in blocks if b.startswith(b"result(")][-1]
    return sorted(line.replace(b"'", b"") for line in result.split(b"\r\n")[1:])


def result_rows_of_sqlite(path):
    with open(path, "rb") as f:
        return sorted(line.rstrip(b"\r") for line in f.read().split(b"\n") if line)


ROW_BYTES = 5000


def warm_mib(workload):
    """A little more than the memory the workload's rows take."""
    return workload.stored_rows() * ROW_BYTES * 11 // 10 // (1 << 20) + 64


def same_bytes(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def remove(path):
    if os.path.exists(path):
        os.remove(path)


# The programs whose traps are counted, beside the write probe.
TRAPPED = ("kotelix", "kotelix_huge", "append", "append_huge", "write")


def measure_workload(workload, programs, folder, repeat, traps):
    script = sqlite_script(workload, folder)
    blocks = ["%s=%d" % b for b in workload.blocks]
    kotelix, probe = programs["kotelix"], programs["probe"]
    commands = {
        "kotelix": ([kotelix, "input.txt", "out.txt"], None, "out.txt"),
        "kotelix_huge": ([programs["kotelix_huge"], "input.txt", "out_huge.txt"], None,
                         "out_huge.txt"),
        "sqlite3": (["sqlite3", "-bail", ":memory:"], script, "sqlite_result.csv"),
        "write": ([probe, "write", "out.txt", "probe_out.txt"], None, "probe_out.txt"),
        "append": ([probe, "append"] + blocks, None, None),
        "append_huge": ([probe, "append", "--huge"] + blocks, None, None),
    }
    runs = {name: [] for name in commands}
    # The write probe copies kotelix's output, so kotelix runs once first.
    run_timed(commands["kotelix"][0], folder)
    # Fresh memory costs depend on what ran just before: memory that a
    # program gave back a moment ago is cheap, memory that the host has taken
    # back from the idle guest is dear (see the cold runs). So every timed
    # program starts right after the same warm-up, and each round runs the
    # programs in a new order besides.
    warm = [probe, "warm", str(warm_mib(workload))]
    order = random.Random(workload.name)
    for _ in range(repeat):
        names = list(commands)
        order.shuffle(names)
        for name in names:
            argv, stdin_path, output = commands[name]
            if output:
                remove(os.path.join(folder, output))
            subprocess.run(warm, cwd=folder, check=True)
            runs[name].append(run_timed(argv, folder, stdin_path))
    mine = result_rows_of_kotelix(os.path.join(folder, "out.txt"))
    theirs = result_rows_of_sqlite(os.path.join(folder, "sqlite_result.csv"))
    if len(mine) != workload.result_rows or len(theirs) != workload.result_rows:
        sys.exit("%s: kotelix gave %d rows, sqlite3 %d, expected %d"
                 % (workload.name, len(mine), len(theirs), workload.result_rows))
    if mine != theirs:
        sys.exit("%s: kotelix and sqlite3 differ in the result rows" % workload.name)
    if not same_bytes(os.path.join(folder, "out.txt"), os.path.join(folder, "out_huge.txt")):
        sys.exit("%s: kotelix in huge pages wrote another output" % workload.name)
    medians = {name: median(m) for name, m in runs.items()}
    for name in TRAPPED if traps else ():
        argv, stdin_path, _ = commands[name]
        medians[name].traps = count_traps(argv, folder, stdin_path)
    medians["output_bytes"] = os.path.getsize(os.path.join(folder, "out.txt"))
    with open(os.path.join(folder, "out.txt"), "rb") as f:
        medians["output_lines"] = f.read().count(b"\n")
    return medians


def floor_of(m):
    """The floor: the output writes plus storing the rows in 4 KiB pages, as
    kotelix stores them by default (see RESULTS.md for why not huge pages)."""
    traps = None
    if m["write"].traps is not None:
        traps = m["write"].traps + m["append"].traps
    return Measure(m["write"].wall + m["append"].wall, m["write"].cpu + m["append"].cpu,
                   max(m["write"].peak_kib, m["append"].peak_kib), traps)


def per_row(x, rows):
    return "–" if x.traps is None else "%.4f" % (x.traps / rows)


def measure_cold(workload, programs, folder, rounds, pause):
    """kotelix and the probe, in each page size, each after `pause` seconds
    of quiet, as a run on an idle machine meets its memory."""
    blocks = ["%s=%d" % b for b in workload.blocks]
    probe = programs["probe"]
    commands = {
        "kotelix": [programs["kotelix"], "input.txt", "out.txt"],
        "kotelix_huge": [programs["kotelix_huge"], "input.txt", "out_huge.txt"],
        "append": [probe, "append"] + blocks,
        "append_huge": [probe, "append", "--huge"] + blocks,
    }
    runs = {name: [] for name in commands}
    for _ in range(rounds):
        for name, argv in commands.items():
            time.sleep(pause)
            runs[name].append(run_timed(argv, folder))
    return {name: median(m) for name, m in runs.items()}


def report_cold(workload, m, rounds, pause):
    lines = ["Each run after a pause of %d s, median of %d rounds (%s):" % (
                 pause, rounds, workload.title), "",
             "| program | wall | CPU | peak memory |", "|---|---:|---:|---:|"]
    named = [("kotelix, 4 KiB pages", m["kotelix"]), ("kotelix, huge pages", m["kotelix_huge"]),
             ("probe: append rows, 4 KiB pages", m["append"]),
             ("probe: append rows, huge pages", m["append_huge"])]
    for name, x in named:
        lines.append("| %s | %.2f s | %.2f s | %s |" % (name, x.wall, x.cpu, mib(x.peak_kib)))
    return lines


def mib(kib):
    return "%.0f MiB" % (kib / 1024)


def report(results, repeat, traps):
    lines = ["| workload | rows stored | output lines | kotelix | sqlite3 | floor "
             "| kotelix / floor | kotelix / sqlite3 | floor / sqlite3 "
             "| traps per row: kotelix | traps per row: floor |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    detail = ["| workload | program | wall | CPU | peak memory | traps per stored row |",
              "|---|---|---:|---:|---:|---:|"]
    for workload, m in results:
        floor = floor_of(m)
        k, s = m["kotelix"], m["sqlite3"]
        rows = workload.stored_rows()
        lines.append("| %s | %d | %d | %.2f s | %.2f s | %.2f s | %.2f | %.2f | %.2f | %s | %s |"
                     % (workload.title, rows, m["output_lines"], k.wall,
                        s.wall, floor.wall, k.wall / floor.wall, k.wall / s.wall,
                        floor.wall / s.wall, per_row(k, rows), per_row(floor, rows)))
        named = [("kotelix", k), ("kotelix, huge pages", m["kotelix_huge"]), ("sqlite3", s),
                 ("floor (the next two)", floor),
                 ("probe: write %d lines" % m["output_lines"], m["write"]),
                 ("probe: append rows, 4 KiB pages", m["append"]),
                 ("probe: append rows, huge pages", m["append_huge"])]
        for name, x in named:
            detail.append("| %s | %s | %.2f s | %.2f s | %s | %s |"
                          % (workload.title, name, x.wall, x.cpu, mib(x.peak_kib),
                             "" if name == "sqlite3" else per_row(x, rows)))
    header = ["Median of %d rounds; in each round the programs run one after the other, "
              "in an order shuffled anew for every round, each right after the same warm-up. "
              "Machine: %s, %d cores, Linux %s; load average %.1f when the run began, "
              "%.1f when it ended. %s" % (
                  repeat, platform.machine(), os.cpu_count(), platform.release(), LOAD_AT_START,
                  os.getloadavg()[0],
                  "Traps: `perf stat -e %s`, one more run of each program." % PERF_EVENT
                  if traps else "Traps: not counted (perf is missing or refuses).")]
    return header + [""] + lines + [""] + detail


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repeat", type=int, default=7, help="rounds per workload")
    parser.add_argument("--scale", type=int, default=1, help="divide every table size by this")
    parser.add_argument("--smoke", action="store_true",
                        help="tiny tables and one round; RESULTS.md is not written")
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench"),
                        help="folder for the builds and the workload files")
    parser.add_argument("--results", default=os.path.join(ROOT, "bench", "RESULTS.md"))
    parser.add_argument("--cold-rounds", type=int, default=3,
                        help="rounds of the runs on an idle machine (0: none)")
    parser.add_argument("--cold-pause", type=int, default=8,
                        help="seconds of pause before each of those runs")
    args = parser.parse_args()
    if args.smoke:
        args.scale, args.repeat, args.cold_rounds = 100, 1, 0

    for tool, package in (("sqlite3", "sqlite3"), ("/usr/bin/time", "time"), ("g++", "g++"),
                          ("cmake", "cmake"), ("ninja", "ninja-build")):
        if shutil.which(tool) is None:
            sys.exit("%s is missing: apt-get install %s" % (tool, package))
    os.makedirs(args.work, exist_ok=True)
    programs = build(args.work)
    traps = perf_works()
    results = []
    for make in workloads.ALL:
        workload = make(args.scale)
        folder = os.path.join(args.work, workload.name)
        workload.write(folder)
        print("%s ..." % workload.title, flush=True)
        results.append((workload, measure_workload(workload, programs, folder, args.repeat,
                                                   traps)))
    table = report(results, args.repeat, traps)
    if args.cold_rounds > 0:
        workload, _ = results[0]
        folder = os.path.join(args.work, workload.name)
        print("%s, on an idle machine ..." % workload.title, flush=True)
        cold = measure_cold(workload, programs, folder, args.cold_rounds, args.cold_pause)
        table += [""] + report_cold(workload, cold, args.cold_rounds, args.cold_pause)
    print("\n".join(table))
    if not args.smoke and args.scale == 1:
        write_results(args.results, table)


def write_results(path, table):
    text = "# Benchmark results\n"
    if os.path.exists(path):
        with open(path) as f:
            text = f.read()
    begin, end = "<!-- bench:begin -->", "<!-- bench:end -->"
    if begin in text and end in text:
        text = (text[:text.index(begin) + len(begin)] + "\n" + "\n".join(table) + "\n"
                + text[text.index(end):])
    else:
        text += "\n" + begin + "\n" + "\n".join(table) + "\n" + end + "\n"
    with open(path, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
