"""The bench's workloads: each writes one kotelix input file and, for the
peers, a CSV copy of every table (with a header line), and knows the SQL that
gives the same result columns.

Tables are written a chunk of rows at a time from a function that formats
them (by several processes for a large table), so that no table is ever held
as a whole and the 100-million-row one is written in a few minutes."""

import functools
import multiprocessing
import os
import random
from contextlib import nullcontext

CHUNK = 100_000  # rows formatted per write
PARALLEL_FROM = 1_000_000  # rows of a table formatted by several processes

# Changes when the files a workload writes change, so that files written by
# an older version of this module are written anew.
FORMAT = 2


class Table:
    """`text(start, stop, quoted)` gives the lines of rows start..stop-1,
    each ended by a line feed, char values in apostrophes when `quoted`."""

    def __init__(self, name, columns, count, text):
        self.name = name
        self.columns = columns  # [(name, type), ...]
        self.count = count
        self.text = text

    def header_line(self):
        return "%s(%s)" % (self.name, ", ".join("%s %s" % c for c in self.columns))

    def csv_header(self):
        return ",".join(c for c, _ in self.columns)

    def chunks(self, quoted, pool=None):
        """The table's lines, CHUNK rows at a time, in order; formatted by
        the processes of `pool` when the table is large."""
        jobs = [(self.text, start, min(start + CHUNK, self.count), quoted)
                for start in range(0, self.count, CHUNK)]
        if pool is None or self.count < PARALLEL_FROM:
            return map(format_rows, jobs)
        return pool.imap(format_rows, jobs)


def format_rows(job):
    text, start, stop, quoted = job
    return text(start, stop, quoted)


def listed(name, columns, rows):
    """A table of the given rows, each a list of value texts."""
    char = [t.startswith("c") for _, t in columns]

    def text(start, stop, quoted):
        def value(v, c):
            return "'%s'" % v if quoted and c else v
        return "".join(",".join(value(v, c) for v, c in zip(row, char)) + "\n"
                       for row in rows[start:stop])

    return Table(name, columns, len(rows), text)


class Workload:
    """`tables` in file order; `join` the names in the join list; `sql` the
    query that gives the same result columns; `keys` the column each join of
    the list joins on, None for a product; `result_rows` what the join
    gives; `blocks` the row blocks that a store of one block per table and two
    result slots fills, as (block, rows) in the order it fills them (a block
    named twice is emptied and refilled)."""

    def __init__(self, name, title, tables, join, sql, keys, result_rows, blocks):
        self.name = name
        self.title = title
        self.tables = tables
        self.join = join
        self.sql = sql
        self.keys = keys
        self.result_rows = result_rows
        self.blocks = blocks

    def stored_rows(self):
        return sum(rows for _, rows in self.blocks)

    def output_lines(self):
        """Lines of kotelix's output: every block read and the result, each
        block a header, its rows and an empty line."""
        return 2 + sum(t.count + 2 for t in self.tables) + self.result_rows + 2

    def stamp(self, csv):
        sizes = ",".join("%s=%d" % (t.name, t.count) for t in self.tables)
        return "format %d; %s; %s; csv %s\n" % (FORMAT, self.title, sizes, csv)

    def write(self, folder, csv=True):
        """Writes input.txt (and the CSV files) into `folder`, unless the
        files of this very workload are there already."""
        os.makedirs(folder, exist_ok=True)
        stamp_path = os.path.join(folder, "workload.txt")
        if os.path.exists(stamp_path):
            with open(stamp_path) as f:
                if f.read() == self.stamp(csv):
                    return
            os.remove(stamp_path)
        large = max(t.count for t in self.tables) >= PARALLEL_FROM
        with multiprocessing.Pool(min(4, os.cpu_count() or 1)) if large else nullcontext() as pool:
            with open(os.path.join(folder, "input.txt"), "w", newline="\n") as out:
                out.write("join(%s)\n\n" % ", ".join(self.join))
                for table in self.tables:
                    out.write(table.header_line() + "\n")
                    out.writelines(table.chunks(True, pool))
                    out.write("\n")
            for table in self.tables if csv else ():
                with open(os.path.join(folder, table.name + ".csv"), "w", newline="\n") as out:
                    out.write(table.csv_header() + "\n")
                    out.writelines(table.chunks(False, pool))
        with open(stamp_path, "w") as f:
            f.write(self.stamp(csv))


def chain_blocks(tables, join_results):
    """Input tables fill their own blocks; join i writes result slot i mod 2."""
    blocks = [(t.name, t.count) for t in tables]
    for i, rows in enumerate(join_results, start=1):
        blocks.append(("result%d" % (i % 2), rows))
    return blocks


def scaled(rows, scale, least):
    return max(int(rows / scale), least)


def employees(count, departments, seed):
    """emp(id, name, dept): ids 1..count in order, each in a department drawn
    at random (from a cycle of 65,536 draws, which keeps 20 million rows
    quick to format)."""
    return Table("emp", [("id", "int"), ("name", "char(20)"), ("dept", "int")], count,
                 functools.partial(employee_lines, departments, seed))


@functools.lru_cache(maxsize=None)
def department_draws(departments, seed):
    rng = random.Random(seed)
    return [str(rng.randint(1, departments)) for _ in range(1 << 16)]


def employee_lines(departments, seed, start, stop, quoted):
    depts = department_draws(departments, seed)
    q = "'" if quoted else ""
    return "".join("%d,%sE%07d%s,%s\n" % (i, q, i, q, depts[i & 0xFFFF])
                   for i in range(start + 1, stop + 1))


def many_to_one(scale=1, count=200_000, name="many_to_one"):
    """`count` employees, each joined with one of 1,000 departments."""
    n_emp, n_dept = scaled(count, scale, 10), scaled(1_000, scale, 10)
    emp = employees(n_emp, n_dept, seed=1)
    dept = listed("dept", [("dept", "int"), ("title", "char(10)")],
                  [[str(d), "Dept%04d" % d] for d in range(1, n_dept + 1)])
    tables = [emp, dept]
    sql = "SELECT emp.id, emp.name, emp.dept, dept.title FROM emp JOIN dept ON emp.dept = dept.dept"
    return Workload(name, "many-to-one %s x %s" % (thousands(n_emp), thousands(n_dept)),
                    tables, ["emp", "dept"], sql, ["dept"], n_emp, chain_blocks(tables, [n_emp]))


def many_to_one_2m(scale=1):
    return many_to_one(scale, 2_000_000, "many_to_one_2m")


def many_to_one_5m(scale=1):
    return many_to_one(scale, 5_000_000, "many_to_one_5m")


def many_to_one_20m(scale=1):
    """About 480 MB of input and 1.2 GB of output."""
    return many_to_one(scale, 20_000_000, "many_to_one_20m")


def many_to_one_100m(scale=1):
    """About 2.4 GB of input (and as much again in CSV) and 6.2 GB of output."""
    return many_to_one(scale, 100_000_000, "many_to_one_100m")


def one_to_one(scale=1, count=100_000, name="one_to_one"):
    """Every key once on each side, the right side's in a shuffled order."""
    n = scaled(count, scale, 10)
    a = Table("a", [("id", "int"), ("aval", "char(20)"), ("acount", "int")], n,
              functools.partial(left_lines, n))
    b = Table("b", [("id", "int"), ("bval", "char(20)"), ("bcount", "int")], n,
              functools.partial(right_lines, n))
    tables = [a, b]
    sql = "SELECT a.id, a.aval, a.acount, b.bval, b.bcount FROM a JOIN b ON a.id = b.id"
    return Workload(name, "one-to-one %s x %s" % (thousands(n), thousands(n)),
                    tables, ["a", "b"], sql, ["id"], n, chain_blocks(tables, [n]))


def one_to_one_2m(scale=1):
    """2,100,000 keys: past 2^21, where a key index that doubles its buckets
    at powers of two grows a step."""
    return one_to_one(scale, 2_100_000, "one_to_one_2m")


def left_lines(n, start, stop, quoted):
    q = "'" if quoted else ""
    return "".join("%d,%sLeft%07d%s,%d\n" % (i, q, i, q, i * 7 % 1000)
                   for i in range(start + 1, stop + 1))


@functools.lru_cache(maxsize=None)
def shuffled_ids(n):
    ids = list(range(1, n + 1))
    random.Random(2).shuffle(ids)
    return ids


def right_lines(n, start, stop, quoted):
    q = "'" if quoted else ""
    return "".join("%d,%sRight%07d%s,%d\n" % (i, q, i, q, i * 13 % 1000)
                   for i in shuffled_ids(n)[start:stop])


def chain(scale=1):
    """Employees to departments to regions: two many-to-one joins."""
    rng = random.Random(3)
    n_emp, n_dept, n_region = (scaled(200_000, scale, 10), scaled(1_000, scale, 10),
                               scaled(100, scale, 5))
    emp = employees(n_emp, n_dept, seed=3)
    dept = listed("dept", [("dept", "int"), ("title", "char(10)"), ("region", "int")],
                  [[str(d), "Dept%04d" % d, str(rng.randint(1, n_region))]
                   for d in range(1, n_dept + 1)])
    region = listed("region", [("region", "int"), ("rname", "char(10)")],
                    [[str(r), "Region%03d" % r] for r in range(1, n_region + 1)])
    tables = [emp, dept, region]
    sql = ("SELECT emp.id, emp.name, emp.dept, dept.title, dept.region, region.rname FROM emp "
           "JOIN dept ON emp.dept = dept.dept JOIN region ON dept.region = region.region")
    return Workload("chain", "chain %s -> %s -> %s" % (thousands(n_emp), thousands(n_dept),
                                                      thousands(n_region)),
                    tables, ["emp", "dept", "region"], sql, ["dept", "region"], n_emp,
                    chain_blocks(tables, [n_emp, n_emp]))


def product(scale=1):
    """Two tables without a column in common: every row with every row."""
    n_p, n_q = scaled(2_000, scale, 4), scaled(1_000, scale, 4)
    p = listed("p", [("pa", "int"), ("pv", "char(10)")],
               [[str(i), "p%05d" % i] for i in range(1, n_p + 1)])
    q = listed("q", [("qa", "int"), ("qv", "char(10)")],
               [[str(i), "q%05d" % i] for i in range(1, n_q + 1)])
    tables = [p, q]
    sql = "SELECT p.pa, p.pv, q.qa, q.qv FROM p CROSS JOIN q"
    return Workload("product", "product %s x %s" % (thousands(n_p), thousands(n_q)), tables,
                    ["p", "q"], sql, [None], n_p * n_q, chain_blocks(tables, [n_p * n_q]))


def thousands(n):
    return "{:,}".format(n)


# Every workload, in the report's order.
ALL = [many_to_one, one_to_one, chain, product, many_to_one_2m, many_to_one_5m, one_to_one_2m,
       many_to_one_20m, many_to_one_100m]
# The small ones, on which kotelix is to stay far ahead of every peer.
SMALL = [many_to_one, one_to_one, chain, product]
