#!/usr/bin/env python3
"""Times kotelix against its peers and against the machine's floor.

It builds kotelix from this checkout (Release, in build/bench/kotelix-build)
and the floor probe (floor_probe.cpp), sets up the peers (installing what is
missing where it can, and saying why a peer is left out where it cannot),
writes the workloads (workloads.py) to build/bench/, and runs them in rounds:
every program once a round, in an order shuffled anew for each round, each
right after a warm-up that makes a little more memory than the largest peak
seen so far present and gives it back:

  kotelix             the input file to a new output file;
  kotelix, replacing  the same over an existing output file of the same name;
  sqlite3             imports the CSV files into an in-memory database and
                      writes the same join to a CSV file;
  Miller              mlr join (two joins piped for the chain; it has no
                      product);
  DuckDB              node with @duckdb/node-api: the CSV files as views,
                      the join written with COPY ... TO;
  floor               floor_probe copy: reads the input file 64 KiB at a
                      time and writes a file of kotelix's output size in
                      1 MiB writes, as any program doing this job must.

It reports the medians of wall time, CPU time (user and system, every
thread and child process) and peak resident memory, checks that kotelix's
result rows equal sqlite3's and that every peer gives as many rows, and says
whether the goals hold. Then kotelix runs 20,000,000 employees to 1,000
departments (new output, then replacing it) beside the floor. A full run
writes bench/RESULTS.md.

    python3 bench/run.py                 # everything (about five minutes)
    python3 bench/run.py --smoke         # tiny tables, one round, in seconds
    python3 bench/run.py --scale 20      # every table a twentieth of its size
    python3 bench/run.py --only huge     # only the 20-million-row run
    python3 bench/run.py --against main  # and kotelix as built from main
"""

import argparse
import filecmp
import json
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
MIB = 1 << 20
DUCKDB_PACKAGE = "@duckdb/node-api"
DUCKDB_VERSION = "1.5.6-r.1"


class Failed(Exception):
    pass


class Measure:
    def __init__(self, wall, cpu, peak_kib):
        self.wall = wall
        self.cpu = cpu
        self.peak_kib = peak_kib


def run_timed(argv, cwd, stdin_path=None, stdout_path=None):
    """Runs argv to its end: its wall time, CPU time and peak resident memory;
    Failed when it ends with another status than 0."""
    # /usr/bin/time reports the peak memory of the program (and of the
    # largest of its children); wait4 on a child of this process would also
    # count the memory of the Python process it was forked from.
    peak_file = os.path.join(cwd, "peak.txt")
    err_file = os.path.join(cwd, "stderr.txt")
    timed = ["/usr/bin/time", "-f", "%M", "-o", peak_file] + argv
    with open(stdin_path or os.devnull, "rb") as stdin, \
            open(stdout_path or os.devnull, "wb") as stdout, open(err_file, "wb") as stderr:
        start = time.perf_counter()
        child = subprocess.Popen(timed, cwd=cwd, stdin=stdin, stdout=stdout, stderr=stderr)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        with open(err_file, errors="replace") as f:
            said = [line.strip() for line in f if line.strip()]
        raise Failed("status %d%s" % (code, ": " + said[-1] if said else ""))
    with open(peak_file) as f:
        peak_kib = int(f.read().split()[-1])
    return Measure(wall, usage.ru_utime + usage.ru_stime, peak_kib)


def median(measures):
    return Measure(statistics.median(m.wall for m in measures),
                   statistics.median(m.cpu for m in measures),
                   statistics.median(m.peak_kib for m in measures))


# Setting up: the build, the tools and the peers.

def apt_install(packages):
    """Installs Debian packages: None when they are there, else why not."""
    wanted = " ".join(packages)
    if shutil.which("apt-get") is None:
        return "no apt-get to install %s with" % wanted
    if os.geteuid() != 0:
        return "not root, so cannot apt-get install %s" % wanted
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    print("apt-get install %s ..." % wanted, flush=True)
    for update in (False, True):
        if update:
            subprocess.run(["apt-get", "update", "-q"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        done = subprocess.run(["apt-get", "install", "-y", "-q", "--no-install-recommends"]
                              + packages, env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
        if done.returncode == 0:
            return None
    said = done.stderr.strip().splitlines()
    return "apt-get install %s failed%s" % (wanted, ": " + said[-1] if said else "")


def need_tools():
    for tool, package in (("/usr/bin/time", "time"), ("g++", "g++"), ("cmake", "cmake"),
                          ("ninja", "ninja-build")):
        if shutil.which(tool) is None:
            reason = apt_install([package])
            if reason:
                sys.exit("%s is missing and %s" % (tool, reason))


def build_kotelix(work, name, options, source=ROOT):
    build_dir = os.path.join(work, name)
    subprocess.run(["cmake", "-S", source, "-B", build_dir, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DKOTELIX_TESTS=OFF"] + options,
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "kotelix")


def build_kotelix_at(work, revision):
    """kotelix as built from another commit of this repository, whose sources
    are taken out with git archive into work/against-src."""
    source = os.path.join(work, "against-src")
    shutil.rmtree(source, ignore_errors=True)
    os.makedirs(source)
    archive = subprocess.run(["git", "-C", ROOT, "archive", "--format=tar", revision],
                             check=True, stdout=subprocess.PIPE).stdout
    subprocess.run(["tar", "-x", "-C", source], input=archive, check=True)
    shutil.rmtree(os.path.join(work, "against-build"), ignore_errors=True)
    return build_kotelix(work, "against-build", [], source)


def build_probe(work):
    probe = os.path.join(work, "floor_probe")
    subprocess.run(["g++", "-O2", "-std=c++20", "-Wall", "-Wextra", "-o", probe,
                    os.path.join(ROOT, "bench", "floor_probe.cpp")], check=True)
    return probe


def first_line(argv):
    try:
        done = subprocess.run(argv, capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return ""
    return (done.stdout.strip().splitlines() or [""])[0] if done.returncode == 0 else ""


def setup_sqlite():
    """(version, None) or (None, why it is left out)."""
    if shutil.which("sqlite3") is None:
        reason = apt_install(["sqlite3"])
        if reason:
            return None, reason
    return "sqlite3 " + first_line(["sqlite3", "--version"]).split(" ")[0], None


def setup_miller():
    if shutil.which("mlr") is None:
        reason = apt_install(["miller"])
        if reason:
            return None, reason
    version = first_line(["mlr", "--version"])
    if not version.startswith("mlr 6"):
        return None, "mlr is %r, not Miller 6" % version
    return "Miller " + version.split(" ")[-1], None


# Runs the SQL statements given as arguments, in order, in an in-memory
# DuckDB with its default settings (a thread per core).
DUCKDB_SCRIPT = """\
const { DuckDBInstance } = require('@duckdb/node-api');
async function main() {
  const instance = await DuckDBInstance.create(':memory:');
  const connection = await instance.connect();
  for (const sql of process.argv.slice(2)) await connection.run(sql);
}
main().catch((error) => { console.error(error.message); process.exit(1); });
"""


def setup_duckdb(work):
    """Installs the npm package into work/node_modules when it is missing."""
    if shutil.which("node") is None or shutil.which("npm") is None:
        reason = apt_install(["nodejs", "npm"])
        if reason:
            return None, reason
    installed = os.path.join(work, "node_modules", *DUCKDB_PACKAGE.split("/"), "package.json")

    def loads():
        return subprocess.run(["node", "-e", "require('%s')" % DUCKDB_PACKAGE], cwd=work,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0

    def version():
        if not os.path.exists(installed):
            return None
        with open(installed) as f:
            return json.load(f).get("version")

    if version() != DUCKDB_VERSION or not loads():
        # A package.json of its own keeps npm from looking for one further up.
        with open(os.path.join(work, "package.json"), "w") as f:
            json.dump({"private": True, "dependencies": {DUCKDB_PACKAGE: DUCKDB_VERSION}}, f)
        print("npm install %s@%s ..." % (DUCKDB_PACKAGE, DUCKDB_VERSION), flush=True)
        done = subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--loglevel=error"],
                              cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              text=True)
        if done.returncode != 0:
            said = done.stderr.strip().splitlines()
            return None, "npm install %s failed%s" % (DUCKDB_PACKAGE, ": " + said[-1]
                                                      if said else "")
        if not loads():
            return None, "node cannot load %s after npm installed it" % DUCKDB_PACKAGE
    with open(os.path.join(work, "duckdb_join.js"), "w") as f:
        f.write(DUCKDB_SCRIPT)
    return "DuckDB %s %s (node %s, %d threads)" % (DUCKDB_PACKAGE, version(),
                                                  first_line(["node", "--version"]),
                                                  os.cpu_count()), None


# The programs' commands for one workload.

class Command:
    """argv run in the workload's folder; `output` the file it writes (none:
    the program's standard output goes there), `fresh` whether that file is
    removed before each run."""

    def __init__(self, argv, output, stdin=None, to_stdout=False, fresh=True):
        self.argv = argv
        self.output = output
        self.stdin = stdin
        self.to_stdout = to_stdout
        self.fresh = fresh


def sqlite_command(workload, folder):
    lines = [".mode csv", ".headers off"]
    lines += [".import %s.csv %s" % (t.name, t.name) for t in workload.tables]
    lines += [".output sqlite_result.csv", workload.sql + ";", ".output stdout"]
    script = os.path.join(folder, "join.sql")
    with open(script, "w") as out:
        out.write("\n".join(lines) + "\n")
    return Command(["sqlite3", "-bail", ":memory:"], "sqlite_result.csv", stdin=script)


def miller_command(workload):
    """Each join loads its right table (-f) and streams the rows so far;
    a chain pipes one join into the next. None for a product."""
    if None in workload.keys:
        return None
    stages = []
    for key, right in zip(workload.keys, workload.tables[1:]):
        stage = "mlr --icsv --ocsv join -j %s -f %s.csv" % (key, right.name)
        if not stages:
            stage += " %s.csv" % workload.tables[0].name
        stages.append(stage)
    if len(stages) == 1:
        return Command(stages[0].split(), "mlr_result.csv", to_stdout=True)
    return Command(["sh", "-c", " | ".join(stages)], "mlr_result.csv", to_stdout=True)


def duckdb_command(workload, work):
    views = ["CREATE VIEW %s AS SELECT * FROM read_csv('%s.csv', header = true)"
             % (t.name, t.name) for t in workload.tables]
    copy = "COPY (%s) TO 'duckdb_result.csv' (HEADER false)" % workload.sql
    return Command(["node", os.path.join(work, "duckdb_join.js")] + views + [copy],
                   "duckdb_result.csv")


# Checking what the programs wrote.

def kotelix_result_rows(path):
    """The row lines of the last block, the result, apostrophes dropped."""
    with open(path, "rb") as f:
        blocks = f.read().split(b"\r\n\r\n")
    result = [b for b in blocks if b.startswith(b"result(")][-1]
    return sorted(line.replace(b"'", b"") for line in result.split(b"\r\n")[1:] if line)


def csv_rows(path):
    with open(path, "rb") as f:
        return sorted(line.rstrip(b"\r") for line in f.read().split(b"\n") if line)


def count_lines(path):
    lines = 0
    with open(path, "rb") as f:
        while chunk := f.read(1 << 24):
            lines += chunk.count(b"\n")
    return lines


def check_kotelix(workload, folder, programs):
    """kotelix wrote the expected lines, and the same bytes when it replaced
    an existing output, and so did the kotelix of --against."""
    out = os.path.join(folder, "out.txt")
    lines = count_lines(out)
    if lines != workload.output_lines():
        sys.exit("%s: kotelix wrote %d lines, not %d" % (workload.title, lines,
                                                          workload.output_lines()))
    if not filecmp.cmp(out, os.path.join(folder, "out_replace.txt"), shallow=False):
        sys.exit("%s: kotelix wrote other bytes over an existing output" % workload.title)
    if "against" in programs and not filecmp.cmp(out, os.path.join(folder, "out_against.txt"),
                                                 shallow=False):
        sys.exit("%s: %s wrote other bytes" % (workload.title, against_name(programs)))


def check_peers(workload, folder, skipped):
    """kotelix's result rows equal sqlite3's; every other peer gives as many."""
    if "sqlite3" not in skipped:
        mine = kotelix_result_rows(os.path.join(folder, "out.txt"))
        if mine != csv_rows(os.path.join(folder, "sqlite_result.csv")):
            sys.exit("%s: kotelix and sqlite3 give other result rows" % workload.title)
    for name, output, header in (("Miller", "mlr_result.csv", 1),
                                 ("DuckDB", "duckdb_result.csv", 0)):
        if name not in skipped:
            rows = count_lines(os.path.join(folder, output)) - header
            if rows != workload.result_rows:
                sys.exit("%s: %s gave %d rows, kotelix %d" % (workload.title, name, rows,
                                                             workload.result_rows))


# Running the rounds.

def warm_mib(input_bytes, largest_kib):
    """A little more than the largest peak memory seen so far on this
    workload, and at least four times the input."""
    return max(256, 4 * input_bytes // MIB, int(largest_kib * 1.1) // 1024)


def measure(workload, folder, commands, skipped, rounds, probe, largest_kib):
    """The medians of `rounds` rounds of every command; a peer that fails is
    left out from then on, with its reason in `skipped`."""
    input_bytes = os.path.getsize(os.path.join(folder, "input.txt"))
    runs = {name: [] for name in commands}
    order = random.Random(workload.name)
    for _ in range(rounds):
        names = [n for n in commands if n not in skipped]
        order.shuffle(names)
        for name in names:
            command = commands[name]
            output = os.path.join(folder, command.output)
            if command.fresh and os.path.exists(output):
                os.remove(output)
            subprocess.run([probe, "warm", str(warm_mib(input_bytes, largest_kib))], cwd=folder,
                           check=True)
            try:
                runs[name].append(run_timed(command.argv, folder, command.stdin,
                                            output if command.to_stdout else None))
                largest_kib = max(largest_kib, runs[name][-1].peak_kib)
            except Failed as failure:
                if name.startswith("kotelix") or name == "floor":
                    sys.exit("%s: %s failed with %s" % (workload.title, name, failure))
                skipped[name] = "failed with %s" % failure
    return {name: median(m) for name, m in runs.items() if m and name not in skipped}


def kotelix_commands(programs, folder):
    """kotelix's peak memory in an untimed run, which gives the output's
    size for the floor and lays the output that the replacing runs replace;
    and the commands of kotelix to a new output and over an existing one, and
    of the floor."""
    kotelix, probe = programs["kotelix"], programs["probe"]
    first = run_timed([kotelix, "input.txt", "out.txt"], folder)
    shutil.copyfile(os.path.join(folder, "out.txt"), os.path.join(folder, "out_replace.txt"))
    output_bytes = os.path.getsize(os.path.join(folder, "out.txt"))
    commands = {
        "kotelix": Command([kotelix, "input.txt", "out.txt"], "out.txt"),
        "kotelix, replacing": Command([kotelix, "input.txt", "out_replace.txt"],
                                      "out_replace.txt", fresh=False),
        "floor": Command([probe, "copy", "input.txt", "floor_out.txt", str(output_bytes)],
                         "floor_out.txt"),
    }
    if "against" in programs:
        commands[against_name(programs)] = Command(
            [programs["against"], "input.txt", "out_against.txt"], "out_against.txt")
    return first.peak_kib, commands


def against_name(programs):
    return "kotelix at %s" % programs["against_revision"]


def run_workload(workload, folder, programs, peers, rounds):
    peak_kib, commands = kotelix_commands(programs, folder)
    skipped = {name: reason for name, (_, reason) in peers.items() if reason}
    if "sqlite3" not in skipped:
        commands["sqlite3"] = sqlite_command(workload, folder)
    if "Miller" not in skipped:
        miller = miller_command(workload)
        if miller:
            commands["Miller"] = miller
        else:
            skipped["Miller"] = "mlr join pairs records on equal fields only: no product"
    if "DuckDB" not in skipped:
        commands["DuckDB"] = duckdb_command(workload, programs["work"])
    medians = measure(workload, folder, commands, skipped, rounds, programs["probe"], peak_kib)
    check_kotelix(workload, folder, programs)
    check_peers(workload, folder, skipped)
    return Result(workload, folder, medians, skipped)


def run_huge(workload, folder, programs, rounds):
    peak_kib, commands = kotelix_commands(programs, folder)
    medians = measure(workload, folder, commands, {}, rounds, programs["probe"], peak_kib)
    check_kotelix(workload, folder, programs)
    return Result(workload, folder, medians, {})


class Result:
    def __init__(self, workload, folder, medians, skipped):
        self.workload = workload
        self.medians = medians
        self.skipped = skipped
        self.input_bytes = os.path.getsize(os.path.join(folder, "input.txt"))
        self.output_bytes = os.path.getsize(os.path.join(folder, "out.txt"))

    def peak_bound_kib(self):
        """Twice the input file plus 16 MiB."""
        return (2 * self.input_bytes + 16 * MIB) / 1024


# The report.

PEERS = ("sqlite3", "Miller", "DuckDB")


def size(nbytes):
    return "%.1f MB" % (nbytes / 1e6)


def mib(kib):
    return "%.0f MiB" % (kib / 1024)


def cell(result, name):
    m = result.medians.get(name)
    if m is None:
        return "–"
    return "%.2f s, %s" % (m.wall, mib(m.peak_kib))


def ratio(result, a, b):
    if a not in result.medians or b not in result.medians:
        return "–"
    return "%.2f" % (result.medians[a].wall / result.medians[b].wall)


def goal_cells(result):
    """Whether each goal holds on this workload, and its figures."""
    m, skipped = result.medians, result.skipped
    kotelix = m["kotelix"]

    def against(peer, share):
        if peer not in m:
            return None, "not measured: " + skipped.get(peer, "left out")
        theirs = m[peer].wall
        holds = kotelix.wall <= share * theirs
        return holds, "%s, %.2f s against %.2f s" % ("yes" if holds else "NO", kotelix.wall,
                                                     theirs)

    cells = [against("sqlite3", 0.25), against("Miller", 1), against("DuckDB", 1)]
    holds = kotelix.peak_kib <= result.peak_bound_kib()
    cells.append((holds, "%s, %s of at most %s" % ("yes" if holds else "NO",
                                                   mib(kotelix.peak_kib),
                                                   mib(result.peak_bound_kib()))))
    return cells


def header(rounds, huge_rounds, peers):
    commit = first_line(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"]) or "?"
    changed = subprocess.run(["git", "-C", ROOT, "status", "--porcelain", "--", "src"],
                             capture_output=True, text=True).stdout.strip()
    versions = [version for version, _ in peers.values() if version]
    left_out = ["%s (%s)" % (name, reason) for name, (_, reason) in peers.items() if reason]
    return ("kotelix at %s%s. Median of %d rounds (the 20-million-row run: %d); in each round "
            "every program runs once, in an order shuffled anew for every round, each right "
            "after a warm-up (a little more memory than the largest peak seen on the workload "
            "so far, made present and given back). Machine: %s, %d cores, Linux %s; load "
            "average %.1f when the run began, %.1f when it ended. Peers: %s.%s Each cell: wall "
            "time, peak resident memory."
            % (commit, " with changes to src/" if changed else "", rounds, huge_rounds,
               platform.machine(), os.cpu_count(), platform.release(), LOAD_AT_START,
               os.getloadavg()[0], ", ".join(versions) or "none",
               " Left out: %s." % "; ".join(left_out) if left_out else ""))


def report(results, huge, rounds, huge_rounds, peers, programs):
    lines = [header(rounds, huge_rounds, peers), ""]
    if results:
        lines += ["| workload | input | output | kotelix | sqlite3 | Miller | DuckDB | floor "
                  "| kotelix / sqlite3 | kotelix / floor |",
                  "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
        for r in results:
            lines.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                r.workload.title, size(r.input_bytes), size(r.output_bytes),
                cell(r, "kotelix"), cell(r, "sqlite3"), cell(r, "Miller"), cell(r, "DuckDB"),
                cell(r, "floor"), ratio(r, "kotelix", "sqlite3"), ratio(r, "kotelix", "floor")))
        lines.append("")
    lines += goals(results, huge) + [""]
    lines += sync_cost(results + ([huge] if huge else []))
    if "against" in programs:
        lines += [""] + against_table(results + ([huge] if huge else []), programs)
    if huge:
        lines += [""] + huge_table(huge)
    lines += [""] + detail(results + ([huge] if huge else []), programs)
    return lines


def goals(results, huge):
    lines = ["**The goals**, on each workload: kotelix takes at most a quarter of sqlite3's "
             "wall time, is faster than Miller and than DuckDB, and its peak memory is at most "
             "twice its input file plus 16 MiB.", "",
             "| workload | at most ¼ of sqlite3 | faster than Miller | faster than DuckDB "
             "| peak memory |", "|---|---|---|---|---|"]
    cells = [goal_cells(r) for r in results]
    for r, row in zip(results, cells):
        lines.append("| %s | %s |" % (r.workload.title, " | ".join(text for _, text in row)))
    lines.append("")
    names = ("at most a quarter of sqlite3's time", "faster than Miller", "faster than DuckDB",
             "peak memory within twice the input plus 16 MiB")
    for i, name in enumerate(names):
        seen = [row[i][0] for row in cells if row[i][0] is not None]
        verdict = "not measured" if not seen else "NO" if not all(seen) else \
            "yes" if len(seen) == len(cells) else "yes on the %d measured" % len(seen)
        lines.append("- %s on every workload: %s" % (name, verdict))
    if huge:
        k = huge.medians["kotelix"]
        lines.append("- the %s run completes: yes, %.2f s, peak %s (twice its input plus 16 MiB: "
                     "%s)" % (huge.workload.title, k.wall, mib(k.peak_kib),
                              mib(huge.peak_bound_kib())))
    else:
        lines.append("- the 20,000,000 x 1,000 run: not run")
    return lines


def sync_cost(results):
    lines = ["**Replacing an existing output** (written to a new file, synced, renamed over "
             "it) against writing a new one:", "",
             "| workload | output | new output | replacing | difference |",
             "|---|---:|---:|---:|---:|"]
    for r in results:
        new, replacing = r.medians["kotelix"].wall, r.medians["kotelix, replacing"].wall
        lines.append("| %s | %s | %.3f s | %.3f s | %+.3f s (%+.0f%%) |" % (
            r.workload.title, size(r.output_bytes), new, replacing, replacing - new,
            100 * (replacing / new - 1)))
    return lines


def against_table(results, programs):
    name = against_name(programs)
    lines = ["**This checkout against %s**, both writing a new output:" % name, "",
             "| workload | this checkout | %s | difference |" % name, "|---|---:|---:|---:|"]
    for r in results:
        this, that = r.medians["kotelix"], r.medians[name]
        lines.append("| %s | %.3f s, %s | %.3f s, %s | %+.0f%% |" % (
            r.workload.title, this.wall, mib(this.peak_kib), that.wall, mib(that.peak_kib),
            100 * (this.wall / that.wall - 1)))
    return lines


def huge_table(r):
    lines = ["**%s**: %s of input, %s of output:" % (r.workload.title, size(r.input_bytes),
                                                     size(r.output_bytes)), "",
             "| program | wall | CPU | peak memory |", "|---|---:|---:|---:|"]
    for name in [n for n in r.medians if n.startswith("kotelix")] + ["floor"]:
        m = r.medians[name]
        lines.append("| %s | %.2f s | %.2f s | %s |" % (name, m.wall, m.cpu, mib(m.peak_kib)))
    return lines


def detail(results, programs):
    lines = ["Every program (CPU: user and system time of all its threads and processes; "
             "Miller's peak for the chain is the larger of its two processes):", "",
             "| workload | program | wall | CPU | peak memory |", "|---|---|---:|---:|---:|"]
    for r in results:
        kotelixes = ("kotelix", "kotelix, replacing") + (
            (against_name(programs),) if "against" in programs else ())
        for name in kotelixes + PEERS + ("floor",):
            if name in r.medians:
                m = r.medians[name]
                lines.append("| %s | %s | %.3f s | %.3f s | %s |" % (
                    r.workload.title, name, m.wall, m.cpu, mib(m.peak_kib)))
            elif name in r.skipped:
                lines.append("| %s | %s | left out: %s | | |" % (r.workload.title, name,
                                                                 r.skipped[name]))
    return lines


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


def data_folder(args, workload):
    """Scaled tables in folders of their own, so that a smoke run leaves the
    full-size files for the next full run."""
    suffix = "" if args.scale == 1 else "-by-%g" % args.scale
    return os.path.join(args.work, workload.name + suffix)


def main():
    names = [make.__name__ for make in workloads.ALL] + ["huge"]
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repeat", type=int, default=7, help="rounds per workload")
    parser.add_argument("--huge-repeat", type=int, default=1,
                        help="rounds of the 20-million-row run")
    parser.add_argument("--scale", type=float, default=1,
                        help="divide every table size by this (20: a twentieth)")
    parser.add_argument("--only", default=",".join(names),
                        help="the workloads to run, of %s" % ", ".join(names))
    parser.add_argument("--smoke", action="store_true",
                        help="tiny tables and one round; RESULTS.md is not written")
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench"),
                        help="folder for the builds, the peers and the workload files")
    parser.add_argument("--results", default=os.path.join(ROOT, "bench", "RESULTS.md"))
    parser.add_argument("--against", metavar="REVISION",
                        help="also time kotelix as built from this commit (to a new output)")
    args = parser.parse_args()
    if args.smoke:
        args.scale, args.repeat, args.huge_repeat = 1000, 1, 1
    chosen = args.only.split(",")
    if any(name not in names for name in chosen):
        sys.exit("--only takes names of %s" % ", ".join(names))

    started = time.perf_counter()
    need_tools()
    os.makedirs(args.work, exist_ok=True)
    programs = {"work": args.work, "probe": build_probe(args.work),
                "kotelix": build_kotelix(args.work, "kotelix-build", [])}
    if args.against:
        revision = first_line(["git", "-C", ROOT, "rev-parse", "--short", args.against])
        if not revision:
            sys.exit("--against: no commit %s in this repository" % args.against)
        programs["against"] = build_kotelix_at(args.work, revision)
        programs["against_revision"] = revision
    peers = {"sqlite3": setup_sqlite(), "Miller": setup_miller(),
             "DuckDB": setup_duckdb(args.work)}
    for name, (version, reason) in peers.items():
        print("%s: %s" % (name, version or "left out, " + reason), flush=True)

    results = []
    for make in workloads.ALL:
        if make.__name__ in chosen:
            workload = make(args.scale)
            folder = data_folder(args, workload)
            print("%s: writing the files ..." % workload.title, flush=True)
            workload.write(folder)
            print("%s: %d rounds ..." % (workload.title, args.repeat), flush=True)
            results.append(run_workload(workload, folder, programs, peers, args.repeat))
    huge = None
    if "huge" in chosen:
        workload = workloads.huge(args.scale)
        folder = data_folder(args, workload)
        print("%s: writing the input ..." % workload.title, flush=True)
        workload.write(folder, csv=False)
        print("%s: %d rounds ..." % (workload.title, args.huge_repeat), flush=True)
        huge = run_huge(workload, folder, programs, args.huge_repeat)
    table = report(results, huge, args.repeat, args.huge_repeat, peers, programs)
    print("\n".join(table))
    print("\nThe bench took %.0f s." % (time.perf_counter() - started))
    if not args.smoke and args.scale == 1 and set(chosen) == set(names) and not args.against:
        write_results(args.results, table)
        print("Written to %s." % os.path.relpath(args.results))


if __name__ == "__main__":
    main()
