#!/usr/bin/env python3
"""kotelix in a memory-limited control group, on the 200,000-employee
workload of run.py (needs root and a memory controller, v1 or v2):

  - in a group limited to --small (6 MiB), less than the run needs (about
    9 MiB at full scale): kotelix must end with "out of memory" and status 1
    and leave the output file as it was, where the kernel would otherwise
    kill it;
  - in a group with room to spare, and outside any limited group, taking
    turns: the same output bytes, and the time that the checks cost;
  - limit_probe.cpp in that group: finding the limit once and one check;
  - with --sweep, groups from half to one and a half times the peak: each run
    completes or ends with "out of memory", never killed.

    python3 bench/control_group.py               # 6 MiB, 7 rounds
    python3 bench/control_group.py --scale 10 --small 0   # a tenth of the rows,
                                                          # no group too small
"""

import argparse
import math
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402
import workloads  # noqa: E402

MIB = 1 << 20


def own_group(version):
    """The folder of this process's group in the hierarchy of `version`."""
    with open("/proc/self/cgroup") as f:
        lines = [line.rstrip("\n").split(":", 2) for line in f]
    if version == 1:
        paths = [p for _, c, p in lines if "memory" in c.split(",")]
    else:
        paths = [p for i, c, p in lines if i == "0" and c == ""]
    if not paths:
        return None
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields = line.split()
            tail = fields[fields.index("-") + 1:]
            fits = (tail[0] == "cgroup" and "memory" in tail[2].split(",")) if version == 1 \
                else tail[0] == "cgroup2"
            if fits and fields[3] == "/":
                return fields[4] + (paths[0] if paths[0] != "/" else "")
    return None


def make_group(limit):
    """A new group limited to `limit` bytes without swap, and its version;
    v1 under this process's group, v2 beside the nearest group that passes
    the memory controller to its children."""
    folder = own_group(1)
    version = 1
    if folder is None:
        version, folder = 2, own_group(2)
        while folder and "memory" not in open(folder + "/cgroup.subtree_control").read().split():
            folder = os.path.dirname(folder)
    if not folder or not os.path.isdir(folder):
        sys.exit("no memory controller to make a group with")
    group = os.path.join(folder, "kotelix-bench-%d-%d" % (os.getpid(), limit))
    os.mkdir(group)
    files = [("memory.limit_in_bytes", limit), ("memory.memsw.limit_in_bytes", limit)] \
        if version == 1 else [("memory.max", limit), ("memory.swap.max", 0)]
    for name, value in files:
        if os.path.exists(os.path.join(group, name)):
            with open(os.path.join(group, name), "w") as f:
                f.write(str(value))
    return group, version


def run_in(group, argv, cwd):
    """Runs argv in `group` (none: where this process is); status, standard
    error, wall time and peak memory."""
    # Both ways through a shell, so that only the group differs.
    move = 'echo 0 > "$0"/cgroup.procs && ' if group else ""
    prefix = ["sh", "-c", move + 'exec "$@"', group or "sh"]
    peak = os.path.join(cwd, "peak.txt")
    start = time.perf_counter()
    done = subprocess.run(prefix + ["/usr/bin/time", "-f", "%M", "-o", peak] + argv, cwd=cwd,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    with open(peak) as f:
        peak_kib = f.read().split()[-1]
    err = done.stderr.decode()
    err = "\n".join(line for line in err.split("\n") if not line.startswith("Command "))
    return done.returncode, err, wall, peak_kib


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scale", type=int, default=1, help="divide every table size by this")
    parser.add_argument("--small", type=int, default=6,
                        help="MiB of the group that is too small; 0: leave that run out")
    parser.add_argument("--room", type=int, default=25,
                        help="percent above the peak outside of the roomy group's limit")
    parser.add_argument("--repeat", type=int, default=7, help="rounds inside and outside")
    parser.add_argument("--sweep", type=int, default=0,
                        help="also run in groups limited to 50%%..150%% of the peak outside, "
                             "in this many steps: never killed, and completes from where?")
    parser.add_argument("--work", default=os.path.join(run.ROOT, "build", "bench"))
    args = parser.parse_args()
    small = args.small * MIB
    os.makedirs(args.work, exist_ok=True)
    kotelix = run.build_kotelix(args.work, "kotelix-build", [])
    probe = os.path.join(args.work, "limit_probe")
    subprocess.run(["g++", "-O2", "-std=c++20", "-Wall", "-Wextra", "-I",
                    os.path.join(run.ROOT, "src"), "-o", probe,
                    os.path.join(run.ROOT, "bench", "limit_probe.cpp"),
                    os.path.join(run.ROOT, "src", "platform", "memory_limit.cpp")], check=True)
    workload = workloads.many_to_one(args.scale)
    folder = os.path.join(args.work, workload.name)
    workload.write(folder)
    out = os.path.join(folder, "out.txt")

    ok = True
    if small:
        group, version = make_group(small)
        try:
            with open(out, "w") as f:
                f.write("keep me")
            status, err, wall, peak = run_in(group, [kotelix, "input.txt", "out.txt"], folder)
            with open(out) as f:
                untouched = f.read() == "keep me"
            print("cgroup v%d, %s, limit %d MiB: status %d, standard error %r, output file %s, "
                  "%.2f s, peak %d MiB" % (version, workload.title, small // MIB, status, err,
                                           "untouched" if untouched else "CHANGED", wall,
                                           int(peak) // 1024))
            ok = status == 1 and err == "out of memory\n" and untouched
        finally:
            os.rmdir(group)

    status, _, _, peak = run_in(None, [kotelix, "input.txt", "out.txt"], folder)
    with open(out, "rb") as f:
        expected = f.read()
    roomy = int(peak) * 1024 * (100 + args.room) // 100
    group, version = make_group(roomy)
    try:
        times = {"inside": [], "outside": []}
        for _ in range(args.repeat):
            for where in times:
                os.remove(out)
                status, err, wall, _ = run_in(group if where == "inside" else None,
                                              [kotelix, "input.txt", "out.txt"], folder)
                if status != 0:
                    sys.exit("%s the roomy group: status %d, %r" % (where, status, err))
                with open(out, "rb") as f:
                    ok = ok and f.read() == expected
                times[where].append(wall)
        inside, outside = (statistics.median(times[w]) for w in ("inside", "outside"))
        print("limit %d MiB (peak + %d%%): median of %d, %.3f s inside, %.3f s outside (%+.1f%%)"
              % (roomy // MIB, args.room, args.repeat, inside, outside, 100 * (inside / outside - 1)))
        found = subprocess.run(["sh", "-c", 'echo 0 > "$0"/cgroup.procs && exec "$@"', group,
                                probe, "1000"], capture_output=True, text=True).stdout.split()
        probe_of = dict(zip(found[::2], found[1::2]))
        # A check at every growth of a table's two blocks, which double from
        # 4 KiB, and at every key index: at most one reading of the groups'
        # use at each (most are answered from the room known).
        input_bytes = os.path.getsize(os.path.join(folder, "input.txt"))
        checks = len(workload.tables) * (
            2 * (math.ceil(math.log2(max(input_bytes, 4096) / 4096)) + 1) + 1)
        cost = float(probe_of["find_us"]) + checks * float(probe_of["check_us"])
        print("limit_probe in that group: %s walls, found in %s us, %s us a reading; "
              "at most %d readings a run: %.2f ms, %.2f%% of the run inside"
              % (probe_of["walls"], probe_of["find_us"], probe_of["check_us"], checks,
                 cost / 1000, cost / 1e4 / inside))
    finally:
        os.rmdir(group)
    for step in range(args.sweep + 1):
        limit = int(peak) * 1024 * (50 + 100 * step // max(args.sweep, 1)) // 100
        group, _ = make_group(limit)
        try:
            with open(out, "w") as f:
                f.write("keep me")
            status, err, _, _ = run_in(group, [kotelix, "input.txt", "out.txt"], folder)
            with open(out, "rb") as f:
                output = f.read()
        finally:
            os.rmdir(group)
        right = (status == 0 and output == expected) or \
            (status == 1 and err == "out of memory\n" and output == b"keep me")
        ok = ok and right
        print("limit %d MiB (%d%% of the peak): status %d%s" % (
            limit // MIB, 100 * limit // (int(peak) * 1024), status, "" if right else " WRONG"))
    if not ok:
        sys.exit("FAILED: see above")


if __name__ == "__main__":
    main()
