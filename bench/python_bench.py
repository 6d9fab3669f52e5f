#!/usr/bin/env python3
"""Times the Python module against pandas on the bench's workloads.

For each workload it writes (workloads.py, into build/bench/python/) the
input file, makes its CSV files with the tool's own --to-csv, then runs, in
rounds, each in a fresh interpreter of the module's venv and in an order
shuffled anew for each round:

  kotelix.read       every data table of the input as frames;
  pandas.read_csv    every data table's CSV file, as pandas types them;
  kotelix.join       the result as a frame;
  read_csv + merge   the CSV files read and merged on the join's keys.

It gives the medians of the call's own wall time (measured inside the
interpreter, the imports left out) and of the process's peak resident
memory (the imports of pandas and the module included in both), and
whether the module's goals hold: read no slower than read_csv, join at most
half of read_csv + merge, peak no higher than pandas'.

    python3 bench/python_bench.py                       # 2M, 5 rounds
    python3 bench/python_bench.py --only many_to_one_2m,many_to_one_20m --rounds 3
Needs the module installed (scripts/python.sh) and a built kotelix.
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import workloads  # noqa: E402

CALLS = {
    "kotelix.read": "import kotelix\nt = time.perf_counter()\nkotelix.read(INPUT)\n",
    "pandas.read_csv": ("import pandas as pd\nt = time.perf_counter()\n"
                        "[pd.read_csv(f) for f in TABLES]\n"),
    "kotelix.join": "import kotelix\nt = time.perf_counter()\nkotelix.join(INPUT)\n",
    "read_csv + merge": ("import pandas as pd\nt = time.perf_counter()\n"
                         "frames = [pd.read_csv(f) for f in TABLES]\n"
                         "frames[0].merge(frames[1], on=KEYS[0])\n"),
}


def run_call(python, call, input_path, tables, keys):
    code = ("import time\nINPUT = %r\nTABLES = %r\nKEYS = %r\n" % (input_path, tables, keys) +
            CALLS[call] + "print(time.perf_counter() - t)\n")
    child = subprocess.Popen([python, "-c", code], stdout=subprocess.PIPE)
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        raise SystemExit("%s failed" % call)
    return float(out), usage.ru_maxrss / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--only", default="many_to_one_2m")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--tool", default=os.path.join(ROOT, "build", "test", "kotelix"))
    parser.add_argument("--python", default=os.path.join(ROOT, "build", "python-venv", "bin",
                                                         "python"))
    args = parser.parse_args()
    print("| workload | call | wall s (median) | peak MiB (median) |")
    print("|---|---|---:|---:|")
    verdicts = []
    for name in args.only.split(","):
        workload = getattr(workloads, name)()
        folder = os.path.join(ROOT, "build", "bench", "python", name)
        workload.write(folder, csv=False)
        input_path = os.path.join(folder, "input.txt")
        csv_folder = os.path.join(folder, "csv")
        if not os.path.isdir(csv_folder):
            subprocess.run([args.tool, "--to-csv", input_path, csv_folder], check=True,
                           stdout=subprocess.DEVNULL)
        tables = [os.path.join(csv_folder, t.name + ".csv") for t in workload.tables]
        times = {call: [] for call in CALLS}
        peaks = {call: [] for call in CALLS}
        for _ in range(args.rounds):
            order = list(CALLS)
            random.shuffle(order)
            for call in order:
                wall, peak = run_call(args.python, call, input_path, tables, workload.keys)
                times[call].append(wall)
                peaks[call].append(peak)
        median = {call: statistics.median(times[call]) for call in CALLS}
        peak = {call: statistics.median(peaks[call]) for call in CALLS}
        for call in CALLS:
            print("| %s | %s | %.2f | %.0f |" % (name, call, median[call], peak[call]))
        verdicts += [
            (name, "read no slower than read_csv",
             median["kotelix.read"] <= median["pandas.read_csv"]),
            (name, "join at most half of read_csv + merge",
             median["kotelix.join"] <= median["read_csv + merge"] / 2),
            (name, "read's peak no higher than read_csv's",
             peak["kotelix.read"] <= peak["pandas.read_csv"]),
            (name, "join's peak no higher than read_csv + merge's",
             peak["kotelix.join"] <= peak["read_csv + merge"]),
        ]
    for name, goal, held in verdicts:
        print("%s: %s: %s" % (name, goal, "holds" if held else "MISSED"))


if __name__ == "__main__":
    main()
