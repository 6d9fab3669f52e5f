"""The module against the tool itself: what it reads, joins and writes must
be what the command reads, joins and writes. The command is $KOTELIX, or the
ordinary build's build/test/kotelix."""
import csv
import os
import pathlib
import subprocess

import pandas as pd
import pytest

import kotelix

ROOT = pathlib.Path(__file__).resolve().parents[2]
TOOL = os.environ.get("KOTELIX", str(ROOT / "build" / "test" / "kotelix"))
EXAMPLES = sorted(p for p in (ROOT / "examples").glob("*.txt") if not p.name.endswith(".out.txt"))

# Files of the format's sharp edges: empty int values, an int column with a
# value that is no number, an apostrophe inside a value, bytes that are not
# UTF-8, a join that finds nothing, a product.
FIXTURES = {
    "empty_ints": b"join(a, b)\r\n\r\na(id int, n int)\r\n1,\r\n,5\r\n2,7\r\n\r\n"
                  b"b(id int, s char(5))\r\n1,'x'\r\n2,O'Brien\r\n\r\n",
    "not_numbers": b"join(a)\n\na(id int, v char(3))\n01,'a'\n-0,'b'\nx,'c'\n\n",
    "latin1": b"join(t, u)\n\nt(k char(4), v char(4))\n'\xe1rv','1'\n\nu(k char(4))\n'\xe1rv'\n\n",
    "no_match": b"join(a, b)\n\na(k int)\n1\n\nb(k int)\n2\n\n",
    "product": b"join(a, b)\n\na(x int)\n1\n2\n\nb(y char(1))\n'p'\n'q'\n\n",
    "no_join": b"join(a)\n\na(x int)\n1\n\n",
    # A product whose result has two columns of one name.
    "warned": b"join(a, b)\n\na(id int, n char(3))\n1,x\n2\n\nb(id char(2), v int)\n1,5\n\n",
}
# A file that the tool refuses, for check().
NOT_FOUND = b"join(a, c)\n\na(id int)\n1\nc(id int)\n\n"


def fixture(tmp_path, name):
    path = tmp_path / f"{name}.txt"
    path.write_bytes(FIXTURES[name])
    return path


def inputs(tmp_path):
    return EXAMPLES + [fixture(tmp_path, name) for name in FIXTURES]


def tool(*args, threads=1):
    env = dict(os.environ, KOTELIX_THREADS=str(threads))
    return subprocess.run([TOOL, *map(str, args)], env=env, capture_output=True)


def csv_folder(path, folder, threads=1):
    """The command's --to-csv of `path`: each file as text, by its name."""
    done = tool("--to-csv", path, folder, threads=threads)
    assert done.returncode == 0, done.stdout
    return {p.stem: pd.read_csv(p, dtype=str, keep_default_na=False, encoding="utf-8",
                                encoding_errors="surrogateescape")
            for p in folder.glob("*.csv")}


def as_text(frame):
    """A frame's values as the file's text: <NA> an empty value."""
    return frame.astype("string").fillna("").astype(object).reset_index(drop=True)


def header_types(path, table):
    """The types that `table`'s header line gives, read from the file."""
    for line in path.read_bytes().decode("utf-8", "surrogateescape").splitlines():
        if line.startswith(table + "("):
            entries = line[len(table) + 1:line.rindex(")")].split(",")
            return dict(entry.split() for entry in entries)
    raise AssertionError(f"no header of {table}")


def test_read_agrees_with_to_csv(tmp_path):
    for path in inputs(tmp_path):
        folder = tmp_path / f"csv_{path.stem}"
        expected = csv_folder(path, folder)
        tables = kotelix.read(path)
        for name, frame in tables.items():
            assert as_text(frame).equals(expected[name]), (path, name)
            assert frame.attrs["kotelix_types"] == header_types(path, name), (path, name)
            for column, type_ in frame.attrs["kotelix_types"].items():
                if type_ == "int" and str(frame[column].dtype) == "Int64":
                    continue
                assert frame[column].dtype == object, (path, name, column)


@pytest.mark.parametrize("threads", [1, 8])
def test_join_agrees_with_the_result_the_tool_writes(tmp_path, threads):
    for path in inputs(tmp_path):
        folder = tmp_path / f"csv_{path.stem}_{threads}"
        expected = csv_folder(path, folder, threads=threads).get("result")
        result = kotelix.join(path, threads=threads)
        if expected is None:
            assert result is None, path
            continue
        # The CSV header numbers a repeated name (id, id_2); the frame keeps the
        # result's own names.
        with open(folder / "result.csv", encoding="utf-8", errors="surrogateescape") as f:
            header = next(csv.reader(f))
        assert len(header) == len(result.columns), path
        for name, written in zip(result.columns, header):
            assert written == name or written.startswith(name + "_"), path
        assert as_text(result).set_axis(expected.columns, axis=1).equals(expected), path


def test_int_columns_are_nullable_and_other_text_stays_text(tmp_path):
    tables = kotelix.read(fixture(tmp_path, "empty_ints"))
    assert str(tables["a"]["n"].dtype) == "Int64"
    assert tables["a"]["n"].isna().tolist() == [True, False, False]
    assert tables["a"]["id"].isna().tolist() == [False, True, False]
    assert tables["b"]["s"].tolist() == ["x", "O'Brien"]
    # "01", "-0" and "x" would not come back as they were from a number.
    odd = kotelix.read(fixture(tmp_path, "not_numbers"))["a"]
    assert odd["id"].tolist() == ["01", "-0", "x"]


def test_write_then_the_tool_reads_back_the_same_values(tmp_path):
    frames = {
        "people": pd.DataFrame({"id": pd.array([1, None, 3], dtype="Int64"),
                                "name": ["O'Brien", "Kovacs Adam", " spaced"],
                                "note": ["", None, "\udce1rv"]}),
        "plain": pd.DataFrame({"id": [1, 2], "score": [-5, 0]}),
        # A row of one empty value, written bare, would be an empty line,
        # which ends the block; spaces first in the first column, bare, would
        # be skipped by the reader: both go between apostrophes.
        "alone": pd.DataFrame({"n": pd.array([None, 4], dtype="Int64")}),
        "spaces": pd.DataFrame({"k": ["  x", "y"], "v": [1, 2]}),
    }
    frames["spaces"].attrs["kotelix_types"] = {"k": "int"}
    out = tmp_path / "written.txt"
    kotelix.write(out, frames)
    back = csv_folder(out, tmp_path / "back")
    for name, frame in frames.items():
        assert as_text(frame).equals(back[name]), name
    # And the module reads its own file back as it was given, types included.
    again = kotelix.read(out)
    assert again["people"]["id"].isna().tolist() == [False, True, False]
    assert again["plain"].attrs["kotelix_types"] == {"id": "int", "score": "int"}
    assert again["people"].attrs["kotelix_types"]["name"] == "char(11)"
    # Read and written again, a file is the same bytes.
    copy = tmp_path / "copy.txt"
    kotelix.write(copy, again)
    assert copy.read_bytes() == out.read_bytes()


def test_write_keeps_the_join_list_given_and_the_tool_joins_it(tmp_path):
    frames = kotelix.read(ROOT / "examples" / "emp_dept.txt")
    out = tmp_path / "joined.txt"
    kotelix.write(out, frames, join=list(frames))
    assert as_text(kotelix.join(out)).equals(
        as_text(kotelix.join(ROOT / "examples" / "emp_dept.txt")))


# (tables, kind, table, row, column): what the format cannot hold, refused
# as --from-csv refuses it.
REFUSALS = [
    ({"t": pd.DataFrame({"a": ["x", "a,b"]})}, "csv_value_comma", "t", 2, 1),
    ({"t": pd.DataFrame({"a": ["x"], "b": ["line\nbreak"]})}, "csv_value_line_break", "t", 1, 2),
    ({"t": pd.DataFrame({"a": ["'quoted"]})}, "csv_value_apostrophe_first", "t", 1, 1),
    ({"t": pd.DataFrame({"a": ["  O'Brien"]})}, "csv_value_spaces_and_apostrophe", "t", 1, 1),
    ({"t": pd.DataFrame({"a": ["zero\0byte"]})}, "csv_value_zero_byte", "t", 1, 1),
    ({"t": pd.DataFrame({"a": ["ctrl\x1az"]})}, "csv_value_ctrl_z", "t", 1, 1),
    ({"t": pd.DataFrame({"a": ["x" * 5000]})}, "csv_value_too_long", "t", 1, 1),
    ({"t": pd.DataFrame({"two words": [1]})}, "csv_column_name_space", "t", 0, 1),
    ({"t": pd.DataFrame({"a": [1], "": [2]})}, "csv_column_name_empty", "t", 0, 2),
    ({"t": pd.DataFrame({"a)": [1]})}, "csv_column_name_unfit", "t", 0, 1),
    ({"my table": pd.DataFrame({"a": [1]})}, "csv_table_name_unfit", "my table", 0, 0),
    ({f"t{i}": pd.DataFrame({"a": [1]}) for i in range(18)}, "csv_too_many_tables", "", 0, 0),
    ({"t": pd.DataFrame({f"c{i}": [1] for i in range(51)})}, "csv_too_many_columns", "t", 0, 51),
]


@pytest.mark.parametrize("tables, kind, table, row, column", REFUSALS)
def test_a_refusal_names_its_place_and_writes_nothing(tmp_path, tables, kind, table, row,
                                                      column):
    out = tmp_path / "out.txt"
    out.write_bytes(b"old bytes")
    with pytest.raises(kotelix.Error) as refused:
        kotelix.write(out, tables)
    error = refused.value
    assert (error.kind, error.file, error.line, error.column) == (kind, table, row, column)
    assert error.message and str(error) == error.message
    assert out.read_bytes() == b"old bytes"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["out.txt"]


# (file bytes, kind, line): the tool's problems with a file, as the error's
# fields, with the message the command prints.
READ_PROBLEMS = [
    (b"join(a)\n\na(x int\n1\n\n", "column_list_not_closed", 3),
    (b"join(a, b)\n\na(x int)\n1\n\n", "table_not_found", 0),
    (b"join(a)\n\na(x int)\n1\x002\n\n", "zero_byte", 4),
]


@pytest.mark.parametrize("text, kind, line", READ_PROBLEMS)
def test_a_problem_is_the_tools_own(tmp_path, text, kind, line):
    path = tmp_path / "bad.txt"
    path.write_bytes(text)
    call = kotelix.join if kind == "table_not_found" else kotelix.read
    with pytest.raises(kotelix.Error) as failed:
        call(path)
    error = failed.value
    assert (error.kind, error.file, error.line) == (kind, str(path), line)
    printed = tool(path, tmp_path / "out.txt").stdout.decode().replace("\r\n", "\n").strip()
    assert error.message == printed


def test_a_missing_file_says_so(tmp_path):
    with pytest.raises(kotelix.Error) as failed:
        kotelix.read(tmp_path / "missing.txt")
    assert failed.value.kind == "input_not_opened"
    assert failed.value.file == str(tmp_path / "missing.txt")


# (file, what check() gives of it): its tables, joins, result and warnings.
CHECKS = [
    ("warned", {
        "join_list": ["a", "b"], "join_list_line": 1,
        "tables": [{"name": "a", "line": 3, "columns": [("id", "int"), ("n", "char(3)")],
                    "rows": 2},
                   {"name": "b", "line": 7, "columns": [("id", "char(2)"), ("v", "int")],
                    "rows": 1}],
        "joins": [{"number": 1, "left": "a", "right": "b", "key": None,
                   "type_differences": [(("id", "int"), ("id", "char(2)"))]}],
        "result": {"rows": 2, "at_least": False, "columns": 4},
        "warnings": [("short_row", "a", 5, 1)]}),
    ("empty_ints", {
        "join_list": ["a", "b"], "join_list_line": 1,
        "tables": [{"name": "a", "line": 3, "columns": [("id", "int"), ("n", "int")], "rows": 3},
                   {"name": "b", "line": 8, "columns": [("id", "int"), ("s", "char(5)")],
                    "rows": 2}],
        "joins": [{"number": 1, "left": "a", "right": "b", "key": ("id", "int"),
                   "type_differences": []}],
        "result": {"rows": 2, "at_least": False, "columns": 3},
        # O'Brien, read bare, would be written between apostrophes.
        "warnings": [("short_row", "a", 4, 1), ("quoted_apostrophe_row", "b", 10, 1),
                     ("not_read_back", "b", 10, 1)]}),
    ("no_join", {
        "join_list": ["a"], "join_list_line": 1,
        "tables": [{"name": "a", "line": 3, "columns": [("x", "int")], "rows": 1}],
        "joins": [], "result": None, "warnings": []}),
]


@pytest.mark.parametrize("name, expected", CHECKS)
def test_check_gives_the_tools_report_as_data(tmp_path, name, expected):
    path = fixture(tmp_path, name)
    report = kotelix.check(path)
    warnings = report.pop("warnings")
    assert {**report, "warnings": [(w["kind"], w["table"], w["line"], w["count"])
                                   for w in warnings]} == expected
    # The warnings' lines are the report's last, as the command prints them.
    printed = tool("--check", path).stdout.decode().splitlines()
    assert [w["message"] for w in warnings] == printed[len(printed) - len(warnings):]


def test_check_of_a_table_not_found_gives_the_warnings_that_explain_it(tmp_path):
    path = tmp_path / "not_found.txt"
    path.write_bytes(NOT_FOUND)
    with pytest.raises(kotelix.Error) as failed:
        kotelix.check(path)
    error = failed.value
    assert error.kind == "table_not_found"
    assert [(w["kind"], w["line"]) for w in error.warnings] == [("header_like_row", 5)]
    printed = tool("--check", path).stdout.decode().splitlines()
    assert error.message.splitlines() + [w["message"] for w in error.warnings] == printed
