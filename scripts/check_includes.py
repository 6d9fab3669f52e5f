#!/usr/bin/env python3
"""Checks the include graph of src/: every `#include "..."` points to a file
of the same folder or of a lower layer, and no chain of includes comes back
to where it started.

The layers, lowest first: platform, problem (why a run cannot go on, as a
value), format, store and csv side by side, messages, then input, join
and output side by side (none includes another), then driver, then library
(the calls of the public header, include/kotelix/). Prints each fault and exits 1 if
there is any.

Usage: scripts/check_includes.py [SRC_DIR]   (default: src)
"""
import pathlib
import re
import sys

# The rank of each layer; a file may include its own folder or a lower rank.
# CSV in and out stands beside the store: it reads and writes the format's
# text, and the messages word its refusals.
RANKS = {"platform": 0, "problem": 1, "format": 2, "store": 3, "csv": 3, "messages": 4,
         "input": 5, "join": 5, "output": 5, "driver": 6, "library": 7}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def includes_of(path):
    with open(path, encoding="utf-8") as text:
        return [m.group(1) for m in map(INCLUDE.match, text) if m]


def find_cycle(graph):
    """A list of files that include each other in a ring, or None."""
    state = {}  # absent: not seen; 1: on the current path; 2: done

    def visit(node, path):
        state[node] = 1
        path.append(node)
        for target in graph.get(node, ()):
            if state.get(target) == 1:
                return path[path.index(target):] + [target]
            if target not in state:
                found = visit(target, path)
                if found:
                    return found
        path.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    faults = []
    graph = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        name = path.relative_to(src).as_posix()
        layer = name.split("/")[0]
        if layer not in RANKS:
            faults.append(f"{name}: lies in no layer ({', '.join(RANKS)})")
            continue
        graph[name] = []
        for target in includes_of(path):
            if not (src / target).is_file():
                faults.append(f"{name}: includes {target}, which is no file of {src}")
                continue
            graph[name].append(target)
            to = target.split("/")[0]
            if to != layer and RANKS.get(to, 99) >= RANKS[layer]:
                faults.append(f"{name}: includes {target}, from layer {to}, "
                              f"which is not below {layer}")
    cycle = find_cycle(graph)
    if cycle:
        faults.append("a cycle of includes: " + " -> ".join(cycle))
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
