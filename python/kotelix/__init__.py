"""kotelix's files of tables from Python, on the tool's own engine.

read(path)   every data table of a file, as pandas frames, in file order;
join(path)   the result block the tool writes, as a frame (None: no join);
check(path)  what kotelix --check reports, as dicts and lists;
write(path, tables, join=None)  a file of tables from frames, whole or not at
             all, refusing what the format cannot hold.

A failure raises Error, with the tool's own message.
"""
import pandas as pd

from . import _engine

__all__ = ["Error", "read", "join", "check", "write", "__version__"]
__version__ = _engine.version


class Error(Exception):
    """What the tool would say, as its fields: kind (the tool's name of the
    failure, such as "input_not_opened" or "value_comma"), file (the file, or
    for a table refused by write() the table), line (an input line, or the
    refused table's row, from 1; 0 for none), column (the refused column,
    from 1; 0 for none) and message (the tool's words). From check(), also
    warnings: those of the rows read, which may explain the failure (a table
    not found); empty otherwise."""

    def __init__(self, kind, file, line, column, message, warnings=()):
        super().__init__(message)
        self.kind = kind
        self.file = file
        self.line = line
        self.column = column
        self.message = message
        self.warnings = list(warnings)


def _raise_if(problem):
    if problem is not None:
        raise Error(**problem)


def _frame(table):
    name, columns = table
    data = []
    types = {}
    for column, type_, values, empty in columns:
        if empty is not None:
            data.append(pd.arrays.IntegerArray(values, empty))
        else:
            data.append(pd.array(values, dtype=object))
        types[column] = type_
    # By place, not by name: a result may have two columns of one name.
    frame = pd.DataFrame(dict(enumerate(data)), copy=False)
    frame.columns = [column for column, *_ in columns]
    frame.attrs["kotelix_types"] = types
    frame.attrs["kotelix_name"] = name
    return frame


def read(path, threads=None):
    """Every data table of the file at `path`, by name, in file order: int
    columns as Int64 (an empty value is <NA>; a column whose values are not
    all whole numbers stays text), the others as str. Each frame's
    attrs["kotelix_types"] keeps its columns' types as the file gives them.
    A second table of one name (which a join list cannot name) is given as
    "name#2", "name#3", ..."""
    problem, _join_list, tables = _engine.read(str(path), threads)
    _raise_if(problem)
    frames = {}
    for table in tables:
        frame = _frame(table)
        key = table[0]
        number = 1
        while key in frames:
            number += 1
            key = f"{table[0]}#{number}"
        frames[key] = frame
    return frames


def join(path, threads=None):
    """The result block that the tool writes of the file at `path`: the same
    rows in the same order, the same columns; None when its join list joins
    nothing. `threads`: as KOTELIX_THREADS would ask, else the tool's
    choice."""
    problem, table = _engine.join(str(path), threads)
    _raise_if(problem)
    return None if table is None else _frame(table)


def check(path, threads=None):
    """What kotelix --check reports of the file at `path`, as a dict:
    join_list (its entries) and join_list_line (the line of its header);
    tables, each {name, line (of its header), columns [(name, type), ...],
    rows}; joins, each {number (from 1), left (the first table, or None for
    the result so far), right, key ((name, type) of the column joined on, or
    None for a product), type_differences [((name, type), (name, type)),
    ...]: columns equal in name but not in type, the left's first, which
    explain a product}; result: {rows, at_least (more rows than 64 bits
    hold), columns}, or None when the join list joins nothing; warnings, each
    {kind (such as "short_row"), table, line (of the first such row, or of
    the header), count, message (the line the tool prints)}. A file the tool
    would refuse raises Error, with the warnings that may explain it."""
    problem, report = _engine.check(str(path), threads)
    _raise_if(problem)
    return report


def _column_of(frame, name, types):
    series = frame[name]
    if pd.api.types.is_integer_dtype(series.dtype):
        type_ = "int"
        texts = series.astype("Int64").astype("string").fillna("")
    else:
        texts = series.astype("string").fillna("")
        type_ = types.get(name)
        if type_ is None:
            longest = int(texts.str.encode("utf-8", "surrogateescape").str.len().max() or 0)
            type_ = f"char({max(longest, 1)})"
    return (str(name), type_, texts.tolist())


def write(path, tables, join=None):
    """Writes the frames of `tables` (a dict: table name -> frame) as a file
    the tool reads, at `path`, with a join list of `join` (by default the
    tables' order). An integer column is typed int (<NA> an empty value);
    any other keeps the type that attrs["kotelix_types"] gives it, or is
    char(N), N its longest value in bytes. What the format cannot hold is
    refused as --from-csv refuses it, by raising Error with the table, the
    row (from 1) and the column (from 1); nothing is written then, and an
    existing file keeps its bytes."""
    given = []
    for name, frame in tables.items():
        types = frame.attrs.get("kotelix_types", {})
        given.append((str(name), [_column_of(frame, column, types) for column in frame.columns]))
    entries = [str(name) for name in tables] if join is None else [str(e) for e in join]
    _raise_if(_engine.write(str(path), given, entries))
