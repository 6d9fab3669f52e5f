#!/usr/bin/env python3
"""Times kotelix against its peers and against the machine's floor.

It builds kotelix from this checkout (Release, in build/bench/kotelix-build)
and the floor probe (floor_probe.cpp), sets up the peers (installing what is
missing where it can, and saying why a peer is left out where it cannot),
writes the workloads (workloads.py) to build/bench/, and runs them in rounds:
every program once a round, in an order shuffled anew for each round, each
right after a warm-up that makes a little more memory than the largest peak
seen so far present and gives it back:

  kotelix             the input file to a new output file, with every thread
                      it finds;
  kotelix, 1 thread   the same with KOTELIX_THREADS=1;
  kotelix, replacing  with every thread, over an existing output file of the
                      same name;
  kotelix --to-csv    on the 2M and 20M many-to-one workloads: the input's
                      tables and result written as a folder of CSV files;
  kotelix --from-csv  on the same: the workload's CSV files written as an
                      input file;
  sqlite3             imports the CSV files into an in-memory database and
                      writes the same join to a CSV file;
  Miller              mlr join (two joins piped for the chain; it has no
                      product);
  DuckDB              node with @duckdb/node-api: the CSV files as views,
                      the join written with COPY ... TO;
  ClickHouse          node with chdb (ClickHouse's engine in the process):
                      the CSV files as views, the join written with
                      INTO OUTFILE;
  Polars              node with nodejs-polars: the CSV files scanned, the
                      same SQL run on them, the result streamed to a CSV file;
  floor               floor_probe copy: reads the input file 64 KiB at a
                      time and writes a file of kotelix's output size, as
                      any program doing this job must; timed in 1 MiB
                      writes and in 64 KiB writes (each reported), the
                      floor of a round being the faster of the two;
  durable floor       floor_probe durable: the same, each MiB sent on its
                      way to the disk soon after it is written and the file
                      synced at the end, as replacing an output safely must;
  replacing floor     floor_probe replace: the same into a new file that is
                      then renamed over an existing file of the output's
                      size, the folder synced: what a safe replacement
                      costs, the old file's blocks given back included.

Then hostile CSV (hostile_csv.py, `--only hostile_csv`): --from-csv of files
made to be slow to read (a run of empty lines, a stray quote, one long
field), each against a clean CSV file of the same size.

sqlite3 and Miller, which use one core, sit out the workloads with a table of
more than 5,000,000 rows, or with a table to look rows up in of more than
1,000,000 (the one-to-one join of 2,100,000). Every output is checked right after its run and then
removed: each kotelix wrote the bytes of the first, untimed kotelix run,
sqlite3 the same result rows, every other peer as many rows. The report gives
the medians of wall time, CPU time (user and system, every thread and child
process) and peak resident memory, and whether the goals hold. A full run
writes bench/RESULTS.md.

    python3 bench/run.py                   # everything (about 25 minutes)
    python3 bench/run.py --smoke           # tiny tables, one round, in seconds
    python3 bench/run.py --scale 20        # every table a twentieth of its size
    python3 bench/run.py --only one_to_one_2m,many_to_one_5m
    python3 bench/run.py --no-peers        # kotelix and the floors alone
    python3 bench/run.py --against v1.0.1  # and kotelix as built from v1.0.1
                                           # (every thread, one, replacing)
"""

import argparse
import hashlib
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
import hostile_csv  # noqa: E402
import workloads  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Other work on the machine shows in the times; the report says how busy it was.
LOAD_AT_START = os.getloadavg()[0]
MIB = 1 << 20
# Workloads with a table of more rows than this are large: they run fewer
# rounds, and sqlite3 and Miller sit them out (on one core they need some
# 1.5 s a million rows, minutes a round at 100 million).
LARGE_ROWS = 5_000_000
# sqlite3 and Miller also sit out workloads whose tables that rows are looked
# up in (every table after the first) have more rows than this: Miller holds
# such a table in memory (5 GB and 43 s at 2.1 million rows), sqlite3 indexes
# it (25 s).
LOOKUP_ROWS = 1_000_000
# A workload's input and CSV files larger than this together are removed
# once it has run (unless --keep); smaller ones stay for the next run.
KEEP_FILES_BYTES = 2_000_000_000
THREADS_VARIABLE = "KOTELIX_THREADS"
# Replacing an output may cost this much of the larger of a new file's time
# and the durable floor's.
REPLACING_SHARE = 1.2


class Failed(Exception):
    pass


class Measure:
    def __init__(self, wall, cpu, peak_kib):
        self.wall = wall
        self.cpu = cpu
        self.peak_kib = peak_kib


def run_timed(argv, cwd, stdin_path=None, stdout_path=None, env=None, status=0):
    """Runs argv to its end: its wall time, CPU time and peak resident memory;
    Failed when it ends with another status than `status`."""
    # /usr/bin/time reports the peak memory of the program (and of the
    # largest of its children); wait4 on a child of this process would also
    # count the memory of the Python process it was forked from.
    peak_file = os.path.join(cwd, "peak.txt")
    err_file = os.path.join(cwd, "stderr.txt")
    timed = ["/usr/bin/time", "-f", "%M", "-o", peak_file] + argv
    with open(stdin_path or os.devnull, "rb") as stdin, \
            open(stdout_path or os.devnull, "wb") as stdout, open(err_file, "wb") as stderr:
        start = time.perf_counter()
        child = subprocess.Popen(timed, cwd=cwd, stdin=stdin, stdout=stdout, stderr=stderr,
                                 env=env)
        _, exit_status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(exit_status)
    if code != status:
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
    return timed_copy(os.path.join(build_dir, "kotelix"))


def timed_copy(built):
    """A copy of the program `built`, written in one go, which the rounds run.
    The linker writes its output piece by piece, and the page cache may then
    hold the program's code in small pieces: the very same bytes ran the
    product on one thread in 0.09 s from the linker's file and in 0.06 s from
    a copy (medians of 9, user time 0.07 s against 0.04 s). Every build timed,
    --against's too, runs from such a copy, so that how a file happened to be
    written decides nothing."""
    copy = built + "-timed"
    shutil.copyfile(built, copy)
    shutil.copymode(built, copy)
    return copy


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


def first_line(argv, cwd=None):
    try:
        done = subprocess.run(argv, capture_output=True, text=True, timeout=60, cwd=cwd)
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


# The peers that node runs. Each script takes the statements or the query as
# its arguments and leaves the engine its defaults (a thread per core).

# Runs the SQL statements given, in order, in an in-memory DuckDB.
DUCKDB_SCRIPT = """\
const { DuckDBInstance } = require('@duckdb/node-api');
async function main() {
  const instance = await DuckDBInstance.create(':memory:');
  const connection = await instance.connect();
  for (const sql of process.argv.slice(2)) await connection.run(sql);
}
main().catch((error) => { console.error(error.message); process.exit(1); });
"""

# Runs the SQL statements given as one multi-statement query of ClickHouse's
# engine inside the process.
CLICKHOUSE_SCRIPT = """\
const chdb = require('chdb');
try {
  chdb.query(process.argv.slice(2).join(';\\n'), 'CSV');
} catch (error) {
  console.error(error.message);
  process.exit(1);
}
"""

# polars_join.js OUTPUT SQL TABLE...: each TABLE.csv scanned lazily under its
# name, the query planned over them and its result streamed to OUTPUT without
# a header (sinkCSV: measured about twice as fast as collecting the result and
# writing it, on the 5,000,000-row workload, and lighter).
POLARS_SCRIPT = """\
const pl = require('nodejs-polars');
async function main() {
  const [output, sql, ...tables] = process.argv.slice(2);
  const frames = {};
  for (const table of tables) frames[table] = pl.scanCSV(table + '.csv');
  await pl.SQLContext(frames).execute(sql).sinkCSV(output, { includeHeader: false }).collect();
}
main().catch((error) => { console.error(error.message); process.exit(1); });
"""


class NodePeer:
    """An engine that node runs from npm packages pinned to a version (the
    first the engine; the others, platform builds that npm does not pull by
    itself)."""

    def __init__(self, name, packages, script_name, script, version_script=None):
        self.name = name
        self.packages = packages
        self.script_name = script_name
        self.script = script
        self.version_script = version_script


NODE_PEERS = [
    NodePeer("DuckDB", [("@duckdb/node-api", "1.5.6-r.1")], "duckdb_join.js", DUCKDB_SCRIPT),
    NodePeer("ClickHouse", [("chdb", "3.4.0")], "clickhouse_join.js", CLICKHOUSE_SCRIPT,
             "process.stdout.write(require('chdb').query('SELECT version()', 'TSV'))"),
    NodePeer("Polars", [("nodejs-polars", "0.25.2"), ("nodejs-polars-linux-x64-gnu", "0.25.2")],
             "polars_join.js", POLARS_SCRIPT),
]


def installed_version(work, package):
    path = os.path.join(work, "node_modules", *package.split("/"), "package.json")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f).get("version")


def node_loads(work, package):
    return subprocess.run(["node", "-e", "require('%s')" % package], cwd=work,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def setup_node_peer(work, peer):
    """Installs the peer's packages into work/node_modules where they are
    missing or of another version."""
    if shutil.which("node") is None or shutil.which("npm") is None:
        reason = apt_install(["nodejs", "npm"])
        if reason:
            return None, reason
    engine, pinned = peer.packages[0]
    if any(installed_version(work, p) != v for p, v in peer.packages) \
            or not node_loads(work, engine):
        package_json = os.path.join(work, "package.json")
        if not os.path.exists(package_json):
            # A package.json of its own keeps npm from looking for one further up.
            with open(package_json, "w") as f:
                json.dump({"private": True}, f)
        wanted = ["%s@%s" % p for p in peer.packages]
        print("npm install %s ..." % " ".join(wanted), flush=True)
        done = subprocess.run(["npm", "install", "--save-exact", "--no-audit", "--no-fund",
                               "--loglevel=error"] + wanted, cwd=work,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            said = done.stderr.strip().splitlines()
            return None, "npm install %s failed%s" % (" ".join(wanted), ": " + said[-1]
                                                      if said else "")
        if not node_loads(work, engine):
            return None, "node cannot load %s after npm installed it" % engine
    with open(os.path.join(work, peer.script_name), "w") as f:
        f.write(peer.script)
    version = "%s %s %s" % (peer.name, engine, installed_version(work, engine))
    if peer.version_script:
        version += " (engine %s)" % first_line(["node", "-e", peer.version_script], cwd=work)
    return version, None


def setup_peers(work):
    """Every peer's name: (version, None) or (None, why it is left out)."""
    peers = {"sqlite3": setup_sqlite(), "Miller": setup_miller()}
    for peer in NODE_PEERS:
        peers[peer.name] = setup_node_peer(work, peer)
    return peers


def node_version():
    return first_line(["node", "--version"])


# The programs' commands for one workload.

class Command:
    """argv run in the workload's folder; `output` the file it writes (with
    `to_stdout`, the program's standard output goes there), `fresh` whether
    that file is removed before each run and after its check, `header` the
    lines it writes before the result rows, `env` its environment (None:
    this one's)."""

    def __init__(self, argv, output, stdin=None, to_stdout=False, fresh=True, header=0,
                 env=None):
        self.argv = argv
        self.output = output
        self.stdin = stdin
        self.to_stdout = to_stdout
        self.fresh = fresh
        self.header = header
        self.env = env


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
    argv = stages[0].split() if len(stages) == 1 else ["sh", "-c", " | ".join(stages)]
    return Command(argv, "mlr_result.csv", to_stdout=True, header=1)


def duckdb_command(workload, work):
    views = ["CREATE VIEW %s AS SELECT * FROM read_csv('%s.csv', header = true)"
             % (t.name, t.name) for t in workload.tables]
    copy = "COPY (%s) TO 'duckdb_result.csv' (HEADER false)" % workload.sql
    return Command(["node", os.path.join(work, "duckdb_join.js")] + views + [copy],
                   "duckdb_result.csv")


def clickhouse_command(workload, work):
    views = ["CREATE VIEW %s AS SELECT * FROM file('%s.csv', 'CSVWithNames')"
             % (t.name, t.name) for t in workload.tables]
    query = "%s INTO OUTFILE 'clickhouse_result.csv' FORMAT CSV" % workload.sql
    return Command(["node", os.path.join(work, "clickhouse_join.js")] + views + [query],
                   "clickhouse_result.csv")


def polars_command(workload, work):
    return Command(["node", os.path.join(work, "polars_join.js"), "polars_result.csv",
                    workload.sql] + [t.name for t in workload.tables], "polars_result.csv")


def is_large(workload):
    return max(t.count for t in workload.tables) > LARGE_ROWS


def one_core_reason(workload):
    """Why sqlite3 and Miller sit this workload out, or None."""
    if is_large(workload):
        return "sits out tables of more than %s rows (one core)" % \
            workloads.thousands(LARGE_ROWS)
    if max(t.count for t in workload.tables[1:]) > LOOKUP_ROWS:
        return "sits out tables to look rows up in of more than %s rows (one core)" % \
            workloads.thousands(LOOKUP_ROWS)
    return None


def peer_commands(workload, folder, work, peers):
    """The commands of the peers that run on this workload, and why each
    other one does not."""
    skipped = {name: reason for name, (_, reason) in peers.items() if reason}
    why = one_core_reason(workload)
    for name in ("sqlite3", "Miller"):
        if why and name not in skipped:
            skipped[name] = why
    commands = {}
    if "sqlite3" not in skipped:
        commands["sqlite3"] = sqlite_command(workload, folder)
    if "Miller" not in skipped:
        miller = miller_command(workload)
        if miller:
            commands["Miller"] = miller
        else:
            skipped["Miller"] = "mlr join pairs records on equal fields only: no product"
    for name, make in (("DuckDB", duckdb_command), ("ClickHouse", clickhouse_command),
                       ("Polars", polars_command)):
        if name not in skipped:
            commands[name] = make(workload, work)
    return commands, skipped


def environment(threads):
    """This process's environment with KOTELIX_THREADS set to `threads`, or
    without it (None), so that kotelix takes every thread it finds."""
    env = dict(os.environ)
    env.pop(THREADS_VARIABLE, None)
    if threads is not None:
        env[THREADS_VARIABLE] = str(threads)
    return env


def kotelix_commands(programs, folder, output_bytes, workload):
    """The commands of kotelix to a new output with every thread and with
    one, over an existing output, as built from --against, and of the floor;
    on the workloads of the CSV goals, also --to-csv of the input and
    --from-csv of the workload's CSV files."""
    kotelix, probe = programs["kotelix"], programs["probe"]
    commands = {
        "kotelix": Command([kotelix, "input.txt", "out.txt"], "out.txt", env=environment(None)),
        "kotelix, 1 thread": Command([kotelix, "input.txt", "out_1.txt"], "out_1.txt",
                                     env=environment(1)),
        "kotelix, replacing": Command([kotelix, "input.txt", "out_replace.txt"],
                                      "out_replace.txt", fresh=False, env=environment(None)),
        FLOOR_LARGE_WRITES: Command([probe, "copy", "input.txt", "floor_out.txt",
                                     str(output_bytes), str(MIB)], "floor_out.txt"),
        FLOOR_SMALL_WRITES: Command([probe, "copy", "input.txt", "floor_out.txt",
                                     str(output_bytes), str(64 << 10)], "floor_out.txt"),
        "durable floor": Command([probe, "durable", "input.txt", "durable_out.txt",
                                  str(output_bytes)], "durable_out.txt"),
        "replacing floor": Command([probe, "replace", "input.txt", REPLACING_FLOOR_OUTPUT,
                                    str(output_bytes)], REPLACING_FLOOR_OUTPUT, fresh=False),
    }
    if "against" in programs:
        commands[against_name(programs)] = Command(
            [programs["against"], "input.txt", "out_against.txt"], "out_against.txt",
            env=environment(None))
        commands[against_name(programs, ONE_THREAD)] = Command(
            [programs["against"], "input.txt", "out_against_1.txt"], "out_against_1.txt",
            env=environment(1))
        # Replaces a copy of the first run's output, made before the rounds.
        commands[against_name(programs, REPLACING)] = Command(
            [programs["against"], "input.txt", AGAINST_REPLACED], AGAINST_REPLACED,
            fresh=False, env=environment(None))
    if workload.name in CSV_GOAL_WORKLOADS:
        commands[TO_CSV] = Command([kotelix, "--to-csv", "input.txt", "csv_out"], "csv_out",
                                   env=environment(None))
        commands[FROM_CSV] = Command([kotelix, "--from-csv", "from_csv.txt"]
                                     + ["%s.csv" % t.name for t in workload.tables],
                                     "from_csv.txt", env=environment(None))
    return commands


# The copy floor is timed with two sizes of write, since neither is the faster
# on every machine and size (1 MiB writes of 6.2 GB took 3.3-3.8 times as long
# as 64 KiB writes on one); a round's floor is the faster of its two runs.
FLOOR_LARGE_WRITES = "floor, 1 MiB writes"
FLOOR_SMALL_WRITES = "floor, 64 KiB writes"
FLOORS = ("floor", FLOOR_LARGE_WRITES, FLOOR_SMALL_WRITES, "durable floor", "replacing floor")
REPLACING = ", replacing"
ONE_THREAD = ", 1 thread"
# CSV out and in, each set against a run on the same workload.
TO_CSV = "kotelix --to-csv"
FROM_CSV = "kotelix --from-csv"
CSV_GOAL_WORKLOADS = ("many_to_one_2m", "many_to_one_20m")
TO_CSV_SHARE = 1.2
FROM_CSV_SHARE = 1.5


def remove_output(path):
    """Removes a program's output: a file, or the folder of --to-csv."""
    if os.path.isdir(path):
        shutil.rmtree(path)
    elif os.path.exists(path):
        os.remove(path)
AGAINST_REPLACED = "out_against_replace.txt"
# What the replacing floor replaces: a file of the output's size, made before
# the rounds as the replaced outputs are.
REPLACING_FLOOR_OUTPUT = "floor_replace.txt"


def against_name(programs, suffix=""):
    return "kotelix at %s%s" % (programs["against_revision"], suffix)


# Checking what the programs wrote.

def digest(path):
    h = hashlib.sha1()
    with open(path, "rb") as f:
        while chunk := f.read(1 << 24):
            h.update(chunk)
    return h.hexdigest()


def rows_digest(rows):
    """The same for the same rows in any order."""
    return hashlib.sha1(b"\n".join(sorted(rows))).hexdigest()


def kotelix_result_digest(path):
    """The row lines of the last block, the result, apostrophes dropped."""
    with open(path, "rb") as f:
        blocks = f.read().split(b"\r\n\r\n")
    result = [b for b in blocks if b.startswith(b"result(")][-1]
    return rows_digest(line.replace(b"'", b"") for line in result.split(b"\r\n")[1:] if line)


def csv_result_digest(path):
    with open(path, "rb") as f:
        return rows_digest(line.rstrip(b"\r") for line in f.read().split(b"\n") if line)


def count_lines(path):
    lines = 0
    with open(path, "rb") as f:
        while chunk := f.read(1 << 24):
            lines += chunk.count(b"\n")
    return lines


class Expected:
    """What every output of a workload is checked against, from a first,
    untimed run of kotelix: its output's bytes (as a digest), its size, the
    result rows (as a digest, where sqlite3 runs) and its peak memory."""

    def __init__(self, workload, folder, kotelix, rows_too):
        out = os.path.join(folder, "out_replace.txt")
        first = run_timed([kotelix, "input.txt", out], folder, env=environment(None))
        lines = count_lines(out)
        if lines != workload.output_lines():
            sys.exit("%s: kotelix wrote %d lines, not %d" % (workload.title, lines,
                                                              workload.output_lines()))
        self.workload = workload
        self.peak_kib = first.peak_kib
        self.output_bytes = os.path.getsize(out)
        self.output_digest = digest(out)
        self.rows_digest = kotelix_result_digest(out) if rows_too else None

    def check(self, name, command, path):
        """Stops the run unless the output at `path` is as expected."""
        title = self.workload.title
        if name == TO_CSV:
            rows = count_lines(os.path.join(path, "result.csv")) - 1
            if rows != self.workload.result_rows:
                sys.exit("%s: %s gave %d result rows, a run %d" % (title, name, rows,
                                                                   self.workload.result_rows))
        elif name == FROM_CSV:
            if os.path.getsize(path) == 0:
                sys.exit("%s: %s wrote an empty file" % (title, name))
        elif name.startswith("kotelix"):
            if digest(path) != self.output_digest:
                sys.exit("%s: %s wrote other bytes than the first kotelix run" % (title, name))
        elif name == "sqlite3":
            if csv_result_digest(path) != self.rows_digest:
                sys.exit("%s: kotelix and sqlite3 give other result rows" % title)
        elif name not in FLOORS:
            rows = count_lines(path) - command.header
            if rows != self.workload.result_rows:
                sys.exit("%s: %s gave %d rows, kotelix %d" % (title, name, rows,
                                                             self.workload.result_rows))


# Running the rounds.

def available_mib():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) // 1024
    return 1 << 20


def warm_mib(input_bytes, largest_kib):
    """A little more than the largest peak memory seen so far on this
    workload, and at least four times the input; but no more than half the
    memory available."""
    wanted = max(256, 4 * input_bytes // MIB, int(largest_kib * 1.1) // 1024)
    return min(wanted, available_mib() // 2)


def measure(workload, folder, commands, skipped, rounds, probe, expected):
    """The medians of `rounds` rounds of every command; a peer that fails is
    left out from then on, with its reason in `skipped`."""
    input_bytes = os.path.getsize(os.path.join(folder, "input.txt"))
    largest_kib = expected.peak_kib
    runs = {name: [] for name in commands}
    order = random.Random(workload.name)
    for _ in range(rounds):
        names = [n for n in commands if n not in skipped]
        order.shuffle(names)
        for name in names:
            command = commands[name]
            output = os.path.join(folder, command.output)
            if command.fresh:
                remove_output(output)
            subprocess.run([probe, "warm", str(warm_mib(input_bytes, largest_kib))], cwd=folder,
                           check=True)
            try:
                runs[name].append(run_timed(command.argv, folder, command.stdin,
                                            output if command.to_stdout else None, command.env))
                largest_kib = max(largest_kib, runs[name][-1].peak_kib)
            except Failed as failure:
                if name.startswith("kotelix") or name in FLOORS:
                    sys.exit("%s: %s failed with %s" % (workload.title, name, failure))
                skipped[name] = "failed with %s" % failure
            else:
                expected.check(name, command, output)
            # Checked (or failed), it only takes disk: 6 GB at 100 million rows.
            if command.fresh:
                remove_output(output)
    runs["floor"] = [min(large, small, key=lambda m: m.wall) for large, small in
                     zip(runs[FLOOR_LARGE_WRITES], runs[FLOOR_SMALL_WRITES])]
    medians = {name: median(m) for name, m in runs.items() if m and name not in skipped}
    return medians, floor_ratios(runs)


def floor_ratios(runs):
    """For each run set against the floor, the median over the rounds of its
    wall time over the floor's in the same round: a ratio of medians may hide
    a round's gap."""
    return {name: statistics.median(m.wall / f.wall for m, f in zip(m_runs, runs["floor"]))
            for name, m_runs in runs.items() if m_runs and against_floor(name)}


def against_floor(name):
    """kotelix's runs to a new output file, with every thread or with one."""
    return name.startswith("kotelix") and not name.endswith(REPLACING) \
        and name not in (TO_CSV, FROM_CSV)


class Result:
    def __init__(self, workload, input_bytes, output_bytes, medians, floor_ratios, skipped):
        self.workload = workload
        self.floor_ratios = floor_ratios
        self.input_bytes = input_bytes
        self.output_bytes = output_bytes
        self.medians = medians
        self.skipped = skipped


def run_workload(workload, folder, programs, peers, rounds):
    commands, skipped = peer_commands(workload, folder, programs["work"], peers)
    expected = Expected(workload, folder, programs["kotelix"], "sqlite3" in commands)
    commands.update(kotelix_commands(programs, folder, expected.output_bytes, workload))
    replaced = [os.path.join(folder, "out_replace.txt"),
                os.path.join(folder, REPLACING_FLOOR_OUTPUT)]
    if "against" in programs:
        replaced.append(os.path.join(folder, AGAINST_REPLACED))
    for path in replaced[1:]:
        shutil.copyfile(replaced[0], path)
    medians, ratios = measure(workload, folder, commands, skipped, rounds, programs["probe"],
                              expected)
    for path in replaced:
        os.remove(path)
    return Result(workload, os.path.getsize(os.path.join(folder, "input.txt")),
                  expected.output_bytes, medians, ratios, skipped)


def files_bytes(folder):
    return sum(os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder))


# The report.

ENGINES = ("DuckDB", "ClickHouse", "Polars")
PEERS = ("sqlite3", "Miller") + ENGINES


def size(nbytes):
    return "%.1f MB" % (nbytes / 1e6)


def mib(kib):
    return "%.0f MiB" % (kib / 1024)


def program_names(programs):
    against = ((against_name(programs), against_name(programs, ONE_THREAD))
               if "against" in programs else ())
    return (("kotelix", "kotelix" + ONE_THREAD) + against + (TO_CSV, FROM_CSV) + PEERS
            + ("floor", FLOOR_LARGE_WRITES, FLOOR_SMALL_WRITES, "durable floor",
               "replacing floor"))


def fastest_engine(result):
    """The name of the fastest of DuckDB, ClickHouse and Polars, or None."""
    measured = [name for name in ENGINES if name in result.medians]
    return min(measured, key=lambda n: result.medians[n].wall) if measured else None


def rounds_text(n):
    return "%d round%s" % (n, "" if n == 1 else "s")


def header(args, peers):
    commit = first_line(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"]) or "?"
    changed = subprocess.run(["git", "-C", ROOT, "status", "--porcelain", "--", "src"],
                             capture_output=True, text=True).stdout.strip()
    versions = [version for version, _ in peers.values() if version]
    return ("kotelix at %s%s. Medians of %s (the workloads with a table of more than %s "
            "rows: %s); in each round every program runs once, in an order shuffled anew for every "
            "round, each right after a warm-up (a little more memory than the largest peak "
            "seen on the workload so far, made present and given back). Machine: %s, %d cores, "
            "%d GiB, Linux %s; load average %.1f when the run began, %.1f when it ended. "
            "Peers: %s (node %s; each engine with its default of a thread per core)."
            % (commit, " with changes to src/" if changed else "", rounds_text(args.repeat),
               workloads.thousands(LARGE_ROWS), rounds_text(args.big_repeat), platform.machine(),
               os.cpu_count(), round(os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
                                     / (1 << 30)),
               platform.release(), LOAD_AT_START, os.getloadavg()[0],
               ", ".join(versions) or "none", node_version() or "?"))


def report(results, args, peers, programs):
    lines = [header(args, peers), ""]
    names = [n for n in program_names(programs) if any(n in r.medians for r in results)]
    lines += wall_table(results, names) + [""]
    lines += floor_table(results) + [""]
    lines += figure_table(results, names, "**CPU time** (user and system, of all threads and "
                          "child processes):", lambda m: "%.2f s" % m.cpu) + [""]
    lines += figure_table(results, names, "**Peak memory** (resident; for Miller's chain the "
                          "larger of its two processes):", lambda m: mib(m.peak_kib)) + [""]
    lines += left_out(results) + [""]
    lines += goals(results, programs, args.buffers) + [""]
    lines += sync_cost(results, programs)
    return lines


def wall_table(results, names):
    lines = ["**Wall time**:", "",
             "| workload | input | output | %s | kotelix / fastest engine |" % " | ".join(names),
             "|---|---:|---:|%s---:|" % ("---:|" * len(names))]
    for r in results:
        fastest = fastest_engine(r)
        ratio = "%.2f (%s)" % (r.medians["kotelix"].wall / r.medians[fastest].wall, fastest) \
            if fastest else "–"
        lines.append("| %s | %s | %s | %s | %s |" % (
            r.workload.title, size(r.input_bytes), size(r.output_bytes),
            " | ".join("%.3f s" % r.medians[n].wall if n in r.medians else "–" for n in names),
            ratio))
    return lines


def floor_table(results):
    names = [n for n in dict.fromkeys(n for r in results for n in r.floor_ratios)]
    lines = ["**Against the floor** (the copy floor of a round is the faster of its 1 MiB and "
             "64 KiB writes; each ratio the median over the rounds of the run's wall time over "
             "the floor's in the same round):", "",
             "| workload | %s | %s | floor | %s |" % (
                 FLOOR_LARGE_WRITES, FLOOR_SMALL_WRITES,
                 " | ".join("%s / floor" % n for n in names)),
             "|---|---:|---:|---:|%s" % ("---:|" * len(names))]
    for r in results:
        lines.append("| %s | %s | %s |" % (
            r.workload.title,
            " | ".join("%.3f s" % r.medians[n].wall if n in r.medians else "–"
                       for n in (FLOOR_LARGE_WRITES, FLOOR_SMALL_WRITES, "floor")),
            " | ".join("%.2fx" % r.floor_ratios[n] if n in r.floor_ratios else "–"
                       for n in names)))
    return lines


def figure_table(results, names, title, figure):
    lines = [title, "", "| workload | %s |" % " | ".join(names),
             "|---|%s" % ("---:|" * len(names))]
    for r in results:
        lines.append("| %s | %s |" % (r.workload.title, " | ".join(
            figure(r.medians[n]) if n in r.medians else "–" for n in names)))
    return lines


def left_out(results):
    """Each peer left out of a workload, with why, workloads of the same
    reason together."""
    reasons = {}
    for r in results:
        for name, reason in r.skipped.items():
            reasons.setdefault((name, reason), []).append(r.workload.title)
    if not reasons:
        return ["Every peer ran on every workload."]
    return ["Left out (–):", ""] + ["- %s on %s: %s" % (name, ", ".join(titles), reason)
                                   for (name, reason), titles in reasons.items()]


def wall(m):
    return "%.3f s" % m.wall


def within_run(result, name, share):
    """The wall time of `name` against `share` of a run's on the same input."""
    if name not in result.medians:
        return None, "not measured"
    theirs, run = result.medians[name].wall, result.medians["kotelix"].wall
    return theirs <= share * run, "%s against a run's %s (%.2fx)" % (
        wall(result.medians[name]), wall(result.medians["kotelix"]), theirs / run)


def versus_engines(result, share, strictly):
    """kotelix's wall time against `share` of the fastest engine's."""
    fastest = fastest_engine(result)
    if fastest is None:
        return None, "no engine measured"
    kotelix, theirs = result.medians["kotelix"].wall, result.medians[fastest].wall
    holds = kotelix < share * theirs if strictly else kotelix <= share * theirs
    return holds, "%s against %s's %s (%.2fx)" % (wall(result.medians["kotelix"]), fastest,
                                                  wall(result.medians[fastest]), kotelix / theirs)


def ahead_of_peers(result, times):
    measured = [n for n in PEERS if n in result.medians]
    if not measured:
        return None, "no peer measured"
    nearest = min(measured, key=lambda n: result.medians[n].wall)
    kotelix, theirs = result.medians["kotelix"].wall, result.medians[nearest].wall
    return kotelix * times <= theirs, "%s; the nearest, %s, %s (%.1fx)" % (
        wall(result.medians["kotelix"]), nearest, wall(result.medians[nearest]),
        theirs / kotelix)


def no_slower(result, suffix, programs):
    """kotelix against the --against revision, both run as `suffix` says
    (with every thread, or with one)."""
    if "against" not in programs:
        return None, "not measured: needs --against REV"
    mine, theirs = result.medians["kotelix" + suffix], result.medians[against_name(programs, suffix)]
    return mine.wall <= theirs.wall, "%s against %s (%+.0f%%)" % (
        wall(mine), wall(theirs), 100 * (mine.wall / theirs.wall - 1))


def memory_bound_kib(result, buffers):
    return (2 * result.input_bytes + 16 * MIB + buffers) / 1024


def within_memory(result, buffers):
    bound = memory_bound_kib(result, buffers)
    peaks = [result.medians[n].peak_kib for n in ("kotelix", "kotelix, 1 thread")]
    return max(peaks) <= bound, "%s, with 1 thread %s, of at most %s" % (
        mib(peaks[0]), mib(peaks[1]), mib(bound))


# Replacing an output can beat neither writing a new one nor getting its bytes
# to the disk; the goal is to pay little beyond the larger of the two.
REPLACING_GOAL = ("replacing costs at most %gx the larger of a new file's time and the durable "
                  "floor" % REPLACING_SHARE)
REPLACING_GOAL_WORKLOADS = ("many_to_one_2m", "many_to_one_20m", "many_to_one_100m")


def replacing_bound(result):
    """The larger of a new file's time and the durable floor's, and which."""
    new, durable = result.medians["kotelix"].wall, result.medians["durable floor"].wall
    return (new, "a new file") if new >= durable else (durable, "the durable floor")


def replacing_within(result):
    bound, which = replacing_bound(result)
    replacing = result.medians["kotelix" + REPLACING].wall
    return replacing <= REPLACING_SHARE * bound, "%.3f s against %s's %.3f s (%.2fx)" % (
        replacing, which, bound, replacing / bound)


def goal_rows(results, programs, buffers):
    """(goal, workload's title, holds or None, figures) for every goal on
    every workload it is set on."""
    by_name = {r.workload.name: r for r in results}
    half = "at most half the wall time of the fastest of DuckDB, ClickHouse and Polars"
    rows = []
    for name in REPLACING_GOAL_WORKLOADS:
        if name in by_name:
            rows.append((REPLACING_GOAL, by_name[name].workload.title)
                        + replacing_within(by_name[name]))
    for name in CSV_GOAL_WORKLOADS:
        if name in by_name:
            for program, share in ((TO_CSV, TO_CSV_SHARE), (FROM_CSV, FROM_CSV_SHARE)):
                rows.append(("%s takes at most %gx a run's time" % (program, share),
                             by_name[name].workload.title)
                            + within_run(by_name[name], program, share))
    for name, goal, share, strictly in (
            ("many_to_one_20m", half, 0.5, False), ("one_to_one_2m", half, 0.5, False),
            ("many_to_one_100m", "faster than the fastest of DuckDB, ClickHouse and Polars",
             1, True)):
        if name in by_name:
            rows.append((goal, by_name[name].workload.title)
                        + versus_engines(by_name[name], share, strictly))
    for make in workloads.SMALL:
        if make.__name__ in by_name:
            rows.append(("at least 4x ahead of every peer", by_name[make.__name__].workload.title)
                        + ahead_of_peers(by_name[make.__name__], 4))
    slower = "no slower than the --against revision"
    if "against" in programs:
        for r in results:
            rows.append(("to a new file, " + slower, r.workload.title)
                        + no_slower(r, "", programs))
            rows.append(("with 1 thread, " + slower, r.workload.title)
                        + no_slower(r, ONE_THREAD, programs))
    else:
        for goal in ("to a new file, ", "with 1 thread, "):
            rows.append((goal + slower, "every workload", None,
                         "not measured: needs --against REV"))
    memory = "peak memory at most twice the input + 16 MiB"
    if buffers:
        memory += " + %s of output buffers in flight" % mib(buffers / 1024)
    for r in results:
        rows.append((memory, r.workload.title) + within_memory(r, buffers))
    return rows


def goals(results, programs, buffers):
    lines = ["**The goals** (each kotelix run wrote the same bytes, whatever its threads; the "
             "run stops otherwise):", "", "| goal | workload | holds | figures |",
             "|---|---|---|---|"]
    rows = goal_rows(results, programs, buffers)
    for goal, title, holds, figures in rows:
        verdict = "–" if holds is None else "yes" if holds else "NO"
        lines.append("| %s | %s | %s | %s |" % (goal, title, verdict, figures))
    lines.append("")
    for goal in dict.fromkeys(goal for goal, _, _, _ in rows):
        seen = [holds for g, _, holds, _ in rows if g == goal and holds is not None]
        everywhere = len(seen) == len([g for g, _, _, _ in rows if g == goal])
        verdict = "not measured" if not seen else "NO" if not all(seen) else \
            "yes" if everywhere else "yes where measured"
        lines.append("- %s: %s" % (goal, verdict))
    return lines


def sync_cost(results, programs):
    against = against_name(programs, REPLACING) if "against" in programs else None
    lines = ["**Replacing an existing output** (written to a new file, synced, renamed over "
             "it) against writing a new one, both with every thread, and against the durable "
             "floor (the output's size written with its writing to the disk started early, "
             "then synced) and the replacing floor (the same, renamed over an existing file "
             "of that size, which gives back the old file's blocks):", "",
             "| workload | output | new output | durable floor | replacing floor | replacing | "
             "replacing / larger of new and durable | replacing / replacing floor |%s" % (
                 " replacing, at %s |" % programs["against_revision"] if against else ""),
             "|---|---:|---:|---:|---:|---:|---:|---:|%s" % ("---:|" if against else "")]
    for r in results:
        new, durable = r.medians["kotelix"].wall, r.medians["durable floor"].wall
        floor = r.medians["replacing floor"].wall
        replacing = r.medians["kotelix" + REPLACING].wall
        bound, _ = replacing_bound(r)
        lines.append("| %s | %s | %.3f s | %.3f s | %.3f s | %.3f s | %.2fx | %.2fx |%s" % (
            r.workload.title, size(r.output_bytes), new, durable, floor, replacing,
            replacing / bound, replacing / floor,
            " %.3f s |" % r.medians[against].wall if against in r.medians else
            (" – |" if against else "")))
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
    full-size files for the next full run. `workload` a Workload or a name."""
    suffix = "" if args.scale == 1 else "-by-%g" % args.scale
    name = workload if isinstance(workload, str) else workload.name
    return os.path.join(args.work, name + suffix)


# The name that --only takes for the hostile CSV files.
HOSTILE_CSV = "hostile_csv"


# Names that earlier versions of this script took for --only.
OLD_NAMES = {"many_to_one_big": "many_to_one_2m", "huge": "many_to_one_20m"}


def parse_args():
    names = [make.__name__ for make in workloads.ALL] + [HOSTILE_CSV]
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repeat", type=int, default=7, help="rounds per workload")
    parser.add_argument("--big-repeat", "--huge-repeat", type=int, default=3,
                        help="rounds of the workloads with a table of more than %s rows"
                        % workloads.thousands(LARGE_ROWS))
    parser.add_argument("--scale", type=float, default=1,
                        help="divide every table size by this (20: a twentieth)")
    parser.add_argument("--only", default=",".join(names),
                        help="the workloads to run, of %s" % ", ".join(names))
    parser.add_argument("--smoke", action="store_true",
                        help="tiny tables and one round; RESULTS.md is not written")
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench"),
                        help="folder for the builds, the peers and the workload files")
    parser.add_argument("--keep", action="store_true",
                        help="keep every workload's files, even the largest (some 5 GB)")
    parser.add_argument("--results", default=os.path.join(ROOT, "bench", "RESULTS.md"))
    parser.add_argument("--against", metavar="REVISION",
                        help="also time kotelix as built from this commit (to a new output, with "
                             "every thread and with one, and replacing one)")
    parser.add_argument("--buffers", type=int, default=0, metavar="BYTES",
                        help="output buffers in flight that the memory goal allows beyond "
                        "twice the input + 16 MiB")
    parser.add_argument("--no-peers", action="store_true",
                        help="time kotelix and the floors only; RESULTS.md is not written")
    args = parser.parse_args()
    if args.smoke:
        args.scale, args.repeat, args.big_repeat = 1000, 1, 1
    args.chosen = [OLD_NAMES.get(name, name) for name in args.only.split(",")]
    if any(name not in names for name in args.chosen):
        sys.exit("--only takes names of %s" % ", ".join(names))
    args.everything = set(args.chosen) == set(names)
    return args


def main():
    args = parse_args()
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
    # The peers are set up only for the workloads, which they run.
    if args.no_peers:
        peers = {name: (None, "left out with --no-peers") for name in PEERS}
    else:
        peers = setup_peers(args.work) if set(args.chosen) - {HOSTILE_CSV} else {}
    for name, (version, reason) in peers.items():
        print("%s: %s" % (name, version or "left out, " + reason), flush=True)

    results = []
    timings = []
    for make in workloads.ALL:
        if make.__name__ not in args.chosen:
            continue
        workload = make(args.scale)
        folder = data_folder(args, workload)
        print("%s: writing the files ..." % workload.title, flush=True)
        workload.write(folder)
        rounds = args.big_repeat if is_large(workload) else args.repeat
        print("%s: %d rounds ..." % (workload.title, rounds), flush=True)
        results.append(run_workload(workload, folder, programs, peers, rounds))
        if files_bytes(folder) > KEEP_FILES_BYTES and not args.keep:
            shutil.rmtree(folder)
    if HOSTILE_CSV in args.chosen:
        timings = hostile_csv.run(programs["kotelix"], data_folder(args, HOSTILE_CSV), args,
                                  run_timed, median)
    table = report(results, args, peers, programs)
    if timings:
        table += [""] + hostile_csv.report(timings)
    print("\n".join(table))
    print("\nThe bench took %.0f s." % (time.perf_counter() - started))
    if not args.smoke and args.scale == 1 and args.everything and not args.against \
            and not args.no_peers:
        write_results(args.results, table)
        print("Written to %s." % os.path.relpath(args.results))


if __name__ == "__main__":
    main()
