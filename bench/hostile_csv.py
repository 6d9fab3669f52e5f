"""Hostile CSV for kotelix --from-csv: files made to be slow or large to read,
each timed against a clean CSV file of the same size, which it must take no
more than HOSTILE_SHARE times as long as. A reader that looks ahead to the
file's end at every empty line, or rescans a long record from every chunk it
spans, takes time quadratic in the file on these (minutes, not seconds).

  empty lines   a one-column file: a header, a run of empty lines (empty
                values), a value; against a column of one-digit values;
  stray quote   a file of three columns whose line 2 holds a stray double
                quote: counted quotes make the rest of the file look quoted,
                and the import refuses the quote; against the same file
                without it;
  long field    one quoted field of nearly the whole file, which the import
                refuses as too long; against the clean file of three
                columns."""

import os
import statistics

MB = 1_000_000
MIB = 1 << 20
HOSTILE_SHARE = 2
# Changes when the files written here change, so that older ones are
# written anew.
FORMAT = 1

ROW = b"123456,abcdefgh,wxyz\n"
HEADER = b"id,name,city\n"


def write_empty_lines(path, size):
    with open(path, "wb") as f:
        f.write(b"a\n" + b"\n" * (size - 4) + b"x\n")


def write_one_digits(path, size):
    with open(path, "wb") as f:
        f.write(b"a\n" + b"1\n" * ((size - 2) // 2))


def write_rows(f, size):
    """Rows of three columns to `size` bytes in all, the header's included."""
    left = size - f.tell()
    block = ROW * (MIB // len(ROW))
    while left >= len(block):
        f.write(block)
        left -= len(block)
    f.write(ROW * (left // len(ROW)))


def write_clean_rows(path, size):
    with open(path, "wb") as f:
        f.write(HEADER)
        write_rows(f, size)


def write_stray_quote(path, size):
    with open(path, "wb") as f:
        f.write(HEADER + b'12"3456,abcdefgh,wxyz\n')
        write_rows(f, size)


def write_long_field(path, size):
    with open(path, "wb") as f:
        f.write(b'id,text\n1,"')
        left = size - f.tell() - 2
        while left > 0:
            piece = min(left, 16 * MIB)
            f.write(b"x" * piece)
            left -= piece
        f.write(b'"\n')


class Case:
    """A hostile file and the clean one it is timed against; `status` what
    kotelix ends the hostile one with (1: a refusal at `line`), `large`
    whether it runs the large workloads' rounds."""

    def __init__(self, name, title, size, hostile, clean, status, large, line=None):
        self.name = name
        self.title = title
        self.size = size
        self.hostile = hostile
        self.clean = clean
        self.status = status
        self.large = large
        self.line = line


def cases(scale):
    small, large = int(MB / scale), int(256 * MIB / scale)
    return [
        Case("empty_lines", "empty lines, %s" % size_text(small), small,
             write_empty_lines, write_one_digits, 0, False),
        Case("stray_quote", "stray quote on line 2, %s" % size_text(large), large,
             write_stray_quote, write_clean_rows, 1, True, line=2),
        Case("long_field", "one long quoted field, %s" % size_text(large), large,
             write_long_field, write_clean_rows, 1, True, line=2),
    ]


def size_text(nbytes):
    return "%.1f MB" % (nbytes / MB)


def write_files(folder, case):
    """The hostile file and its clean one, written unless already there (the
    folder is the scale's); their names."""
    os.makedirs(folder, exist_ok=True)
    names = []
    for kind, write in (("hostile", case.hostile), ("clean", case.clean)):
        # The name gives the table's: short enough for one.
        name = "%s_%s_v%d.csv" % (case.name, kind, FORMAT)
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            write(path + ".part", case.size)
            os.replace(path + ".part", path)
        names.append(name)
    return names


class Timing:
    def __init__(self, case, hostile, clean):
        self.case = case
        self.hostile = hostile  # median Measure
        self.clean = clean

    def ratio(self):
        return self.hostile.wall / self.clean.wall

    def holds(self):
        return self.ratio() <= HOSTILE_SHARE


def run(kotelix, folder, args, run_timed, median):
    """Times every case's pair in interleaved rounds, kotelix with every
    thread it finds: the median Timing of each."""
    timings = []
    for case in cases(args.scale):
        hostile, clean = write_files(folder, case)
        rounds = args.big_repeat if case.large else args.repeat
        print("hostile CSV, %s: %d rounds ..." % (case.title, rounds), flush=True)
        measures = {hostile: [], clean: []}
        for r in range(rounds):
            order = (hostile, clean) if r % 2 == 0 else (clean, hostile)
            for name in order:
                status = case.status if name == hostile else 0
                output = os.path.join(folder, "from_csv_out.txt")
                said = os.path.join(folder, "stdout.txt")
                measures[name].append(run_timed([kotelix, "--from-csv", output, name], folder,
                                                stdout_path=said, status=status))
                check(case, name if status else None, output, said)
                if os.path.exists(output):
                    os.remove(output)
        timings.append(Timing(case, median(measures[hostile]), median(measures[clean])))
    return timings


def check(case, refused, output, said):
    """That a refusal was said of the hostile file at its line and nothing
    written, or that the file was written."""
    with open(said, errors="replace") as f:
        text = f.read()
    if refused:
        if not text.startswith("%s:%d: " % (refused, case.line)) or os.path.exists(output):
            raise RuntimeError("%s: not the refusal at line %d: %s" % (refused, case.line, text))
    elif not os.path.exists(output):
        raise RuntimeError("%s: no output: %s" % (case.title, text))


def report(timings):
    lines = ["**Hostile CSV** (`--from-csv`, every thread; each hostile file against a clean "
             "CSV file of the same size, goal: at most %gx its time):" % HOSTILE_SHARE, "",
             "| case | hostile | clean | hostile / clean | peak, hostile | peak, clean | holds |",
             "|---|---:|---:|---:|---:|---:|---|"]
    for t in timings:
        lines.append("| %s | %.3f s | %.3f s | %.2fx | %.0f MiB | %.0f MiB | %s |" % (
            t.case.title, t.hostile.wall, t.clean.wall, t.ratio(), t.hostile.peak_kib / 1024,
            t.clean.peak_kib / 1024, "yes" if t.holds() else "NO"))
    return lines
