// Helpers shared by the tests and the fuzz targets: scratch folders, files,
// running the tool.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "input/input_reader.h"
#include "join/join_execution.h"
#include "output/output_writer.h"
#include "platform/input_file.h"
#include "platform/input_padding.h"
#include "platform/memory_limit.h"
#include "problem/problem.h"
#include "store/store.h"

// A fresh folder under /tmp (or under `parent`), removed with everything in
// it at the end.
class ScratchDir {
  public:
    explicit ScratchDir(const char* parent = "/tmp");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// Every "\n" becomes "\r\n": the output file's line ends.
std::string crlf(const std::string& text);

// The names in a folder, without the console files that run_tool keeps
// there while the tool runs.
std::set<std::string> names_in(const std::string& folder);

struct ToolRun {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// The moments of writing the output's new file at which the tool can be
// stopped (Limits::stop_at): right after the call that made a folder (the
// hidden one of --to-csv); right after the call that made it; right after
// its first write into it (paused: the same, but the run goes on once
// continued); once it is whole, before it takes the output's name; right
// after it took it.
enum class OutputMoment { none, folder, made, begun, paused, whole, renamed };
// Its name, as stop_at_output.cpp takes it from KOTELIX_STOP_AT.
const char* moment_name(OutputMoment moment);

// Whether the tool can be run with the preload libraries that stop it, cut
// its input or take its memory at chosen moments: not where it is sanitized,
// for a sanitized tool loads its sanitizer's runtime first.
#ifdef KOTELIX_STOP_AT_OUTPUT_LIBRARY
inline constexpr bool PRELOAD_LIBRARIES = true;
#else
inline constexpr bool PRELOAD_LIBRARIES = false;
#endif

// Skips the test that calls it where there are no preload libraries.
#define SKIP_WITHOUT_PRELOAD_LIBRARIES()                                                 \
    if (!PRELOAD_LIBRARIES)                                                              \
    GTEST_SKIP() << "needs a tool that takes a library before the C library's, which a " \
                    "sanitized one does not"

// What the machine refuses the tool in one run.
struct Limits {
    unsigned long memory_bytes = 0;  // not 0: the memory the process may take
    unsigned long file_bytes = 0;    // not 0: the size a file it writes may reach
    bool stdout_unread = false;      // standard output is a pipe nobody reads
    // Every allocation fails once the output file is opened; needs a build
    // that defines KOTELIX_MEMORY_GONE_LIBRARY (not a sanitized one).
    bool memory_gone_at_output = false;
    // Memory runs out, in a thread of the tool's own, at its first write into
    // the output; needs a build that defines
    // KOTELIX_MEMORY_GONE_WHILE_WRITING_LIBRARY (not a sanitized one).
    bool memory_gone_while_writing = false;
    // Not 0: the n-th read-only mapping of a regular file that the tool
    // makes (1: its input) is cut to its first page right after it is made,
    // as another process might cut it; needs a build that defines
    // KOTELIX_INPUT_CUT_LIBRARY (not a sanitized one).
    int cut_mapping = 0;
    // With cut_mapping: the cut waits until the tool makes the output's new
    // file, after its input is read.
    bool cut_at_output = false;
    // With cut_mapping: the bytes the cut keeps; 0: the first page.
    long cut_to = 0;
    // Not none: the tool stops itself (SIGSTOP) at that moment, and then
    // (but paused) goes no further until a signal ends it
    // (wait_until_stopped); needs a
    // build that defines KOTELIX_STOP_AT_OUTPUT_LIBRARY (not a sanitized
    // one).
    OutputMoment stop_at = OutputMoment::none;
    // Not empty: the folder of the control group the tool runs in. A tool
    // that cannot join it ends with status 126 before it starts.
    std::string control_group = {};
    // Run as the unprivileged user "nobody" when the tests run as root, so
    // that permission bits hold for the tool; the files it needs must then
    // be open to all.
    bool unprivileged = false;
};

// The user and group the unprivileged tool runs as.
inline constexpr unsigned UNPRIVILEGED_ID = 65534;

// Starts the built kotelix with `args` in folder `cwd`, within `limits`, with
// its standard output into the file `out_path` (thrown away when empty) and
// its standard error thrown away, and returns its process id.
int start_tool(const std::vector<std::string>& args, const std::string& cwd,
               const Limits& limits = {}, const std::string& out_path = "");
// Waits for a tool that start_tool started; returns its status, or 128 plus
// the signal that ended it.
int wait_tool(int pid);
// Waits until a tool that start_tool started stops itself (stop_at); false
// when it ended instead, and is then gone.
bool wait_until_stopped(int pid);

// Runs the built kotelix with `args` in folder `cwd`, within `limits`.
ToolRun run_tool(const std::vector<std::string>& args, const std::string& cwd,
                 const Limits& limits = {});

// Sets KOTELIX_THREADS to `threads` for the runs of the tool, in a process of
// its own or in this one, while it lives; as it was again after. Given a
// text, to that text, and unset for none.
class ThreadsAsked {
  public:
    explicit ThreadsAsked(int threads);
    explicit ThreadsAsked(const char* text);
    ~ThreadsAsked();
    ThreadsAsked(const ThreadsAsked&) = delete;
    ThreadsAsked& operator=(const ThreadsAsked&) = delete;

  private:
    std::optional<std::string> before_;
};

// Runs the tool in this process through its driver, as the command line
// "kotelix input output" would, with standard output caught in a file of
// `dir` (`err` stays empty).
ToolRun run_in_process(const std::string& input, const std::string& output, const ScratchDir& dir);
// The same for the command line "kotelix ARGS...".
ToolRun run_in_process(std::vector<std::string> args, const ScratchDir& dir);

// An input file holding `bytes`, open, and an empty store to read it into.
struct InputText {
    explicit InputText(const std::string& bytes);

    ScratchDir dir;
    Store store;
    InputFile input;
    // Why the last read refused the input.
    std::optional<Problem> problem;

    // Reads the input into the store, on `threads` threads in chunks of
    // `chunk_bytes`, with the notes into `notes` when given; false when the
    // reader refuses it (`problem` says why).
    bool read(int threads = 1, ReadNotes* notes = nullptr,
              std::size_t chunk_bytes = ROW_CHUNK_BYTES);
};

// Shows a problem as the tool words it, about an input named input.txt, when
// an expectation about one fails.
void PrintTo(const Problem& problem, std::ostream* out);

// What reading the file `path` gives, as text: every table read (its name,
// columns, types and rows, block by block as the reader stored them when
// `blocks`), the notes of each, the row lines that begin as a header, and
// the refusal if any; read on `threads` threads in chunks of `chunk_bytes`.
std::string reading_of(const std::string& path, int threads = 1,
                       std::size_t chunk_bytes = ROW_CHUNK_BYTES, bool blocks = false);

// `text` followed in memory by the input's padding, as every row line that
// the row functions split lies in the input (format/row_values.h).
class PaddedText {
  public:
    explicit PaddedText(std::string_view text)
        : bytes_(std::string(text) + std::string(INPUT_PADDING, '\0')), size_(text.size()) {}
    std::string_view text() const { return std::string_view(bytes_.data(), size_); }

  private:
    std::string bytes_;
    std::size_t size_;
};

// A table's row as plain texts, and the store's rows built from them.
using Values = std::vector<std::string>;

// Adds a row of `values` (texts without zero bytes) to `rows`, as the
// reader adds one: every value and its terminator.
void append_row(Rows& rows, const Values& values);
void append_row(RowBlock& block, const Values& values);

// The `columns` values of the row whose first value is `row`.
Values values_of(const char* row, int columns);

// The cursor's row, of a table of `columns` columns, as a block of values
// holds it: where it is, or split from its line into `scratch` (split_row).
const char* values_at(const RowCursor& cursor, int columns, RowScratch& scratch);

// Row r of a table read: its column count of values.
Values row_values(const Table& table, std::size_t r);

// Fills table `index` of `store` (adding empty tables up to it) with a table
// named `name`, its columns named by `columns` and typed by `types` (int
// where none is given), and `rows`.
Table& set_table(Store& store, int index, const char* name, const std::vector<std::string>& columns,
                 const std::vector<Values>& rows, const std::vector<std::string>& types = {});

// The rows of the result of `chain` made from rows [begin, end) of its first
// operand (all of them by default), found by a walk and put together as the
// writer does.
std::vector<Values> result_rows(const PreparedChain& chain, std::size_t begin = 0,
                                std::size_t end = SIZE_MAX);

// Writes the output of `store` and `chain` (null: nothing joined) as a run
// does, cut into chunks of about `chunk_bytes` of stored rows and formatted
// on `threads` threads, into a new file `path` in `dir`, and returns what it
// holds; an empty text when the writing failed.
std::string output_in_chunks(const Store& store, const PreparedChain* chain, int threads,
                             std::size_t chunk_bytes, const ScratchDir& dir,
                             const std::string& path = "chunked.txt");
