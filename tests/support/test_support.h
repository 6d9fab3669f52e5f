// Helpers shared by the tests and the fuzz targets: scratch folders, files,
// running the tool.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct Table;
class Rows;

// A fresh folder under /tmp, removed with everything in it at the end.
class ScratchDir {
  public:
    ScratchDir();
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

struct ToolRun {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// What the machine refuses the tool in one run.
struct Limits {
    unsigned long memory_bytes = 0;  // not 0: the memory the process may take
    unsigned long file_bytes = 0;    // not 0: the size a file it writes may reach
    bool stdout_unread = false;      // standard output is a pipe nobody reads
    // Every allocation fails once the output file is opened; needs a build
    // that defines KOTELIX_MEMORY_GONE_LIBRARY (not a sanitized one).
    bool memory_gone_at_output = false;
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
// its console output thrown away, and returns its process id.
int start_tool(const std::vector<std::string>& args, const std::string& cwd,
               const Limits& limits = {});
// Waits for a tool that start_tool started; returns its status, or 128 plus
// the signal that ended it.
int wait_tool(int pid);

// Runs the built kotelix with `args` in folder `cwd`, within `limits`.
ToolRun run_tool(const std::vector<std::string>& args, const std::string& cwd,
                 const Limits& limits = {});

// Runs the tool in this process through its driver, as the command line
// "kotelix input output" would, with standard output caught in a file of
// `dir` (`err` stays empty). The store is emptied first.
ToolRun run_in_process(const std::string& input, const std::string& output, const ScratchDir& dir);

// Makes the in-process store ready to read `input` as an input file: writes
// it to a scratch file, empties the store and opens input_stream on it.
void open_input_text(const ScratchDir& dir, const std::string& input);

// A table's row as plain texts, and the store's rows built from them.
using Values = std::vector<std::string>;

// Adds a row of `values` (texts without zero bytes) to `rows`, as the
// reader adds one: every value and its terminator.
void append_row(Rows& rows, const Values& values);

// The `columns` values of the row whose first value is `row`.
Values values_of(const char* row, int columns);

// Row r of a table read: its column count of values.
Values row_values(const Table& table, std::size_t r);

// Every row of the join result that run_join_chain made ready in `slot`,
// found and put together as the writer does; the walk ends with it.
std::vector<Values> result_rows(int slot);
