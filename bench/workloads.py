"""The bench's workloads: each writes one kotelix input file and a CSV copy of
every table, and knows the SQL that does the same joins in sqlite3."""

import os
import random


class Table:
    def __init__(self, name, columns, rows):
        self.name = name
        self.columns = columns  # [(name, type), ...]
        self.rows = rows  # [[value, ...], ...] as texts

    def header_line(self):
        return "%s(%s)" % (self.name, ", ".join("%s %s" % c for c in self.columns))

    def row_line(self, row):
        quoted = [t.startswith("c") for _, t in self.columns]
        return ",".join("'%s'" % v if q else v for v, q in zip(row, quoted))


class Workload:
    """`tables` in file order; `join` the names in the join list; `sql` the
    query that gives the same result columns; `result_rows` what the join
    gives; `blocks` the row blocks kotelix fills, as (block, rows) appends in
    the order it makes them (a block named twice is emptied and refilled)."""

    def __init__(self, name, title, tables, join, sql, result_rows, blocks):
        self.name = name
        self.title = title
        self.tables = tables
        self.join = join
        self.sql = sql
        self.result_rows = result_rows
        self.blocks = blocks

    def stored_rows(self):
        return sum(rows for _, rows in self.blocks)

    def write(self, folder):
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "input.txt"), "w", newline="\n") as out:
            out.write("join(%s)\n\n" % ", ".join(self.join))
            for table in self.tables:
                out.write(table.header_line() + "\n")
                out.write("".join(table.row_line(r) + "\n" for r in table.rows))
                out.write("\n")
        for table in self.tables:
            with open(os.path.join(folder, table.name + ".csv"), "w", newline="\n") as out:
                out.write(",".join(c for c, _ in table.columns) + "\n")
                out.write("".join(",".join(r) + "\n" for r in table.rows))


def chain_blocks(tables, join_results):
    """Input tables fill their own blocks; join i writes result slot i mod 2."""
    blocks = [(t.name, len(t.rows)) for t in tables]
    for i, rows in enumerate(join_results, start=1):
        blocks.append(("result%d" % (i % 2), rows))
    return blocks


def many_to_one(scale):
    rng = random.Random(1)
    n_emp, n_dept = 200_000 // scale, max(1_000 // scale, 10)
    emp = Table("emp", [("id", "int"), ("name", "char(20)"), ("dept", "int")],
                [[str(i), "Employee%07d" % i, str(rng.randint(1, n_dept))]
                 for i in range(1, n_emp + 1)])
    dept = Table("dept", [("dept", "int"), ("title", "char(10)")],
                 [[str(d), "Dept%04d" % d] for d in range(1, n_dept + 1)])
    tables = [emp, dept]
    sql = "SELECT emp.id, emp.name, emp.dept, dept.title FROM emp JOIN dept ON emp.dept = dept.dept"
    return Workload("many_to_one", "%d employees to %d departments" % (n_emp, n_dept),
                    tables, ["emp", "dept"], sql, n_emp, chain_blocks(tables, [n_emp]))


def one_to_one(scale):
    rng = random.Random(2)
    n = 100_000 // scale
    ids = list(range(1, n + 1))
    rng.shuffle(ids)
    a = Table("a", [("id", "int"), ("aval", "char(20)"), ("acount", "int")],
              [[str(i), "Left%07d" % i, str(i * 7 % 1000)] for i in range(1, n + 1)])
    b = Table("b", [("id", "int"), ("bval", "char(20)"), ("bcount", "int")],
              [[str(i), "Right%07d" % i, str(i * 13 % 1000)] for i in ids])
    tables = [a, b]
    sql = "SELECT a.id, a.aval, a.acount, b.bval, b.bcount FROM a JOIN b ON a.id = b.id"
    return Workload("one_to_one", "%d x %d one-to-one" % (n, n),
                    tables, ["a", "b"], sql, n, chain_blocks(tables, [n]))


def chain(scale):
    rng = random.Random(3)
    n = 20_000 // scale

    def permutation():
        keys = list(range(1, n + 1))
        rng.shuffle(keys)
        return keys

    k1, k2, k3 = permutation(), permutation(), permutation()
    t1 = Table("t1", [("k1", "int"), ("v1", "char(12)")],
               [[str(k), "one%06d" % k] for k in range(1, n + 1)])
    t2 = Table("t2", [("k1", "int"), ("k2", "int"), ("v2", "char(12)")],
               [[str(a), str(b), "two%06d" % a] for a, b in zip(k1, k2)])
    t3_rows = [[str(a), str(b), "three%06d" % a] for a, b in zip(k2, k3)]
    rng.shuffle(t3_rows)
    t3 = Table("t3", [("k2", "int"), ("k3", "int"), ("v3", "char(12)")], t3_rows)
    t4 = Table("t4", [("k3", "int"), ("v4", "char(12)")],
               [[str(k), "four%06d" % k] for k in permutation()])
    tables = [t1, t2, t3, t4]
    sql = ("SELECT t1.k1, t1.v1, t2.k2, t2.v2, t3.k3, t3.v3, t4.v4 FROM t1 "
           "JOIN t2 ON t1.k1 = t2.k1 JOIN t3 ON t2.k2 = t3.k2 JOIN t4 ON t3.k3 = t4.k3")
    return Workload("chain", "chain of four %d-row tables" % n, tables,
                    ["t1", "t2", "t3", "t4"], sql, n, chain_blocks(tables, [n, n, n]))


def product(scale):
    n = max(400 // scale, 4)
    p = Table("p", [("pa", "int"), ("pv", "char(10)")],
              [[str(i), "p%05d" % i] for i in range(1, n + 1)])
    q = Table("q", [("qa", "int"), ("qv", "char(10)")],
              [[str(i), "q%05d" % i] for i in range(1, n + 1)])
    tables = [p, q]
    sql = "SELECT p.pa, p.pv, q.qa, q.qv FROM p, q"
    return Workload("product", "product of two %d-row tables" % n, tables, ["p", "q"], sql,
                    n * n, chain_blocks(tables, [n * n]))


ALL = [many_to_one, one_to_one, chain, product]
