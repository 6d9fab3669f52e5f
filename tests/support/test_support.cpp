/*
 * Provides the shared test helpers: scratch folders and whole-file I/O, running the built tool,
 * and turning what the reader and writer store into plain values and text. The tool runs either in
 * a forked child or in this process. In the child, become_tool sets the folder, console files,
 * signal handling, limits, preload libraries and user, then calls execv. In this process,
 * run_command_line runs with standard output sent to a file. run_tool forks, waits, then reads and
 * deletes the .stdout and .stderr files it left in cwd; start_tool only forks and leaves the
 * waiting to wait_tool or wait_until_stopped. The row helpers all rely on each stored value being
 * followed by its zero terminator.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "driver/command_line.h"
#include "join/join_execution.h"
#include "messages/messages.h"
#include "store/join_plan.h"
#include "store/store.h"

ScratchDir::ScratchDir(const char* parent) {
    // mkdtemp replaces the trailing six X's in place, so the pattern must be a writable buffer
    // that ends in exactly XXXXXX.
    std::string pattern = std::string(parent) + "/kotelix-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // Owner rights are added back to the folder first so that a test which took them away does not
    // stop remove_all; errors are ignored so the destructor never throws.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, because a failed open also leaves the stream failed.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // A file that cannot be opened yields no characters, so the result is an empty string rather
    // than an exception.
    bytes << in.rdbuf();
    return bytes.str();
}

bool file_exists(const std::string& path) {
    return std::filesystem::exists(path);
}

std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        // A '\r' is inserted before each '\n' without looking at what precedes it: "a\nb" gives
        // "a\r\nb", and an existing "\r\n" would become "\r\r\n".
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

namespace {

#ifdef KOTELIX_SANITIZED
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// Caps the memory of the process that is about to become the tool. A
// sanitized tool reserves terabytes of address space for its shadow memory
// as it starts, so it is capped through its allocator instead: an allocation
// above the cap fails the way one beyond the address space does.
void limit_memory(unsigned long bytes) {
#ifdef KOTELIX_SANITIZED
    // The cap is appended to any options already set in the environment, and is given in whole MiB
    // rounded down: 64 MiB plus one byte gives 64.
    for (const char* variable : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* options = std::getenv(variable);
        const std::string capped =
            std::string(options == nullptr ? "" : options) +
            ":allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(bytes >> 20);
        setenv(variable, capped.c_str(), 1);
    }
#else
    // Both the soft and the hard limit are set, so the tool cannot raise its address space back;
    // the result of setrlimit is not checked.
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
#endif
}

// The sanitizer's own note on an allocation it refused under the cap above;
// the tool's message follows it.
std::string without_allocator_warnings(const std::string& err) {
    std::string kept;
    // Walks the text line by line, each line keeping its '\n'; a last line without one runs to the
    // end. Every line holding the sanitizer's note is dropped whole.
    for (std::size_t start = 0, end; start < err.size(); start = end) {
        end = err.find('\n', start);
        end = end == std::string::npos ? err.size() : end + 1;
        const std::string line = err.substr(start, end - start);
        if (line.find("Sanitizer failed to allocate") == std::string::npos) kept += line;
    }
    return kept;
}

// Makes standard output a pipe whose reading end is already closed.
void unread_stdout() {
    int ends[2];
    if (pipe(ends) != 0) _exit(127);
    // Closing the read end first leaves no reader, so a write to standard output fails with EPIPE,
    // or raises SIGPIPE, which become_tool has reset to its default before calling this.
    close(ends[0]);
    dup2(ends[1], 1);
    close(ends[1]);
}

// Moves the calling process into the control group in `folder`.
void join_control_group(const std::string& folder) {
    const int procs = open((folder + "/cgroup.procs").c_str(), O_WRONLY);
    // Writing "0" moves the writing process itself. Exit status 126 keeps this failure apart from
    // the 127 used by every other setup step.
    if (procs < 0 || write(procs, "0\n", 2) != 2) _exit(126);
    close(procs);
}

}  // namespace

namespace {

// Becomes the tool in the child process: the console to the files named
// (or thrown away when empty), the limits set.
[[noreturn]] void become_tool(const std::vector<std::string>& args, const std::string& cwd,
                              const Limits& limits, const std::string& out_path,
                              const std::string& err_path) {
    // Every setup failure in the child ends through _exit, so the forked copy runs none of the
    // test process's exit handlers and flushes none of its stdio buffers.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    const char* out_name = out_path.empty() ? "/dev/null" : out_path.c_str();
    const char* err_name = err_path.empty() ? "/dev/null" : err_path.c_str();
    // Created files get mode 0600; an existing file is truncated.
    const int out = open(out_name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0) _exit(127);
    dup2(out, 1);
    dup2(err, 2);
    // As from an interactive shell: a signal the test process ignores or
    // handles is not ignored for the tool.
    for (const int signal_number : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP})
        signal(signal_number, SIG_DFL);
    if (limits.memory_bytes != 0) limit_memory(limits.memory_bytes);
    if (limits.file_bytes != 0) {
        const rlimit limit{limits.file_bytes, limits.file_bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (limits.stdout_unread) unread_stdout();
    // The cgroup move and the limits come before the privilege drop, so they are done with the
    // test process's own rights.
    if (!limits.control_group.empty()) join_control_group(limits.control_group);
    if (limits.unprivileged && geteuid() == 0) {
        // Supplementary groups go first and setgid precedes setuid, because once the user is no
        // longer root the group can no longer be changed.
        if (setgroups(0, nullptr) != 0 || setgid(UNPRIVILEGED_ID) != 0 ||
            setuid(UNPRIVILEGED_ID) != 0)
            _exit(127);
    }
#ifdef KOTELIX_MEMORY_GONE_LIBRARY
    // Each preload option overwrites LD_PRELOAD, so when several are set only the last one in this
    // order takes effect.
    if (limits.memory_gone_at_output) setenv("LD_PRELOAD", KOTELIX_MEMORY_GONE_LIBRARY, 1);
#endif
#ifdef KOTELIX_MEMORY_GONE_WHILE_WRITING_LIBRARY
    if (limits.memory_gone_while_writing)
        setenv("LD_PRELOAD", KOTELIX_MEMORY_GONE_WHILE_WRITING_LIBRARY, 1);
#endif
#ifdef KOTELIX_INPUT_CUT_LIBRARY
    if (limits.cut_mapping != 0) {
        setenv("LD_PRELOAD", KOTELIX_INPUT_CUT_LIBRARY, 1);
        setenv("KOTELIX_CUT_MAPPING", std::to_string(limits.cut_mapping).c_str(), 1);
        if (limits.cut_at_output) setenv("KOTELIX_CUT_AT_OUTPUT", "1", 1);
        if (limits.cut_to != 0) setenv("KOTELIX_CUT_TO", std::to_string(limits.cut_to).c_str(), 1);
    }
#endif
#ifdef KOTELIX_STOP_AT_OUTPUT_LIBRARY
    if (limits.stop_at != OutputMoment::none) {
        setenv("LD_PRELOAD", KOTELIX_STOP_AT_OUTPUT_LIBRARY, 1);
        setenv("KOTELIX_STOP_AT", moment_name(limits.stop_at), 1);
    }
#endif
    std::vector<char*> argv;
    // argv needs non-const char pointers, so the program name and the arguments are copied into
    // strings owned here; argv[0] is the binary's path.
    std::string program = KOTELIX_BINARY;
    argv.push_back(program.data());
    std::vector<std::string> copies(args);
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv failed.
    _exit(127);
}

}  // namespace

int start_tool(const std::vector<std::string>& args, const std::string& cwd, const Limits& limits,
               const std::string& out_path) {
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // The child never returns from become_tool; its standard error always goes to /dev/null here.
    if (pid == 0) become_tool(args, cwd, limits, out_path, "");
    return pid;
}

int wait_tool(int pid) {
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    // A normal exit passes its code through; a death by signal gives 128 plus the signal, e.g.
    // SIGKILL (9) gives 137. Stops are not reported without WUNTRACED.
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

const char* moment_name(OutputMoment moment) {
    switch (moment) {
        case OutputMoment::folder:
            return "folder";
        case OutputMoment::made:
            return "made";
        case OutputMoment::begun:
            return "begun";
        case OutputMoment::paused:
            return "paused";
        case OutputMoment::whole:
            return "whole";
        case OutputMoment::renamed:
            return "renamed";
        case OutputMoment::none:
            break;
    }
    // OutputMoment::none has no name and gives the empty text.
    return "";
}

bool wait_until_stopped(int pid) {
    int wait_status = 0;
    // With WUNTRACED a stop is reported too; a stopped child is not reaped and must be continued
    // or killed and waited for again, while one that ended has been reaped.
    while (waitpid(pid, &wait_status, WUNTRACED) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    return WIFSTOPPED(wait_status);
}

ToolRun run_tool(const std::vector<std::string>& args, const std::string& cwd,
                 const Limits& limits) {
    // The console files sit in the tool's own working folder, which is why names_in leaves them
    // out.
    const std::string out_path = cwd + "/.stdout";
    const std::string err_path = cwd + "/.stderr";
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) become_tool(args, cwd, limits, out_path, err_path);
    ToolRun run;
    run.status = wait_tool(pid);
    // Read only after the child has been waited for, so everything the tool wrote is in them.
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    if (SANITIZED) run.err = without_allocator_warnings(run.err);
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return run;
}

ThreadsAsked::ThreadsAsked(int threads) : ThreadsAsked(std::to_string(threads).c_str()) {}

ThreadsAsked::ThreadsAsked(const char* text) {
    const std::string variable(THREADS_VARIABLE);
    const char* before = std::getenv(variable.c_str());
    // An empty optional records that the variable was unset, which is different from one set to an
    // empty text.
    if (before != nullptr) before_ = before;
    if (text != nullptr)
        setenv(variable.c_str(), text, 1);
    else
        unsetenv(variable.c_str());
}

ThreadsAsked::~ThreadsAsked() {
    if (before_)
        setenv(std::string(THREADS_VARIABLE).c_str(), before_->c_str(), 1);
    else
        unsetenv(std::string(THREADS_VARIABLE).c_str());
}

ToolRun run_in_process(const std::string& input, const std::string& output, const ScratchDir& dir) {
    return run_in_process(std::vector<std::string>{input, output}, dir);
}

ToolRun run_in_process(std::vector<std::string> args, const ScratchDir& dir) {
    const std::string caught_path = dir.file(".stdout");
    // Flushing here sends earlier buffered output to the real standard output, and the flush after
    // the run puts the tool's buffered output into the file before the descriptor is restored.
    std::fflush(stdout);
    // The duplicate keeps the original standard output so that it can be put back after the run.
    const int saved_stdout = dup(STDOUT_FILENO);
    const int caught = open(caught_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (saved_stdout < 0 || caught < 0) throw std::runtime_error("cannot catch standard output");
    dup2(caught, STDOUT_FILENO);
    close(caught);

    std::string program = "kotelix";
    std::vector<char*> argv = {program.data()};
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    ToolRun run;
    // argc leaves out the null terminator: for {input, output} argv holds four entries and argc is
    // 3.
    run.status = run_command_line(static_cast<int>(argv.size() - 1), argv.data());

    std::fflush(stdout);
    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);
    // Only standard output is redirected, so err stays empty.
    run.out = read_file(caught_path);
    return run;
}

InputText::InputText(const std::string& bytes) {
    // dir, the first member, is already constructed before this body runs, so its folder exists.
    const std::string path = dir.file("input.txt");
    write_file(path, bytes);
    if (!input.open(path.c_str())) throw std::runtime_error("cannot open " + path);
}

bool InputText::read(int threads, ReadNotes* notes, std::size_t chunk_bytes) {
    ChunkRunner runner(threads, 2 * threads);
    // problem is overwritten on every read, so a successful read clears an earlier refusal.
    problem = read_tables(input, store, runner, notes, chunk_bytes);
    return !problem;
}

void PrintTo(const Problem& problem, std::ostream* out) {
    for (const std::string& line : problem_lines(problem, "input.txt"))
        *out << line << "\n";
}

namespace {

template <typename Storage>
void append_values(Storage& rows, const Values& values) {
    // Each value takes its size plus one terminator: {"ab", "c"} needs 3 + 2 = 5 bytes.
    std::size_t bytes = 0;
    for (const std::string& value : values)
        bytes += value.size() + 1;
    char* out = rows.start_row(bytes);
    for (const std::string& value : values) {
        // Copying from c_str includes the terminator, which next_value relies on to find the
        // following value.
        std::memcpy(out, value.c_str(), value.size() + 1);
        out += value.size() + 1;
    }
    rows.end_row(bytes);
}

}  // namespace

void append_row(Rows& rows, const Values& values) {
    append_values(rows, values);
}

void append_row(RowBlock& block, const Values& values) {
    append_values(block, values);
}

Values values_of(const char* row, int columns) {
    Values values;
    for (int c = 0; c < columns; ++c, row = next_value(row))
        values.emplace_back(row);
    return values;
}

const char* values_at(const RowCursor& cursor, int columns, RowScratch& scratch) {
    // A row already held as values is returned in place; a row stored as a line is split into
    // scratch, so the result is valid only while scratch lives.
    if (!cursor.on_lines()) return cursor.row();
    const char* next;
    const std::string_view line = line_from(cursor.row(), cursor.lines_end(), next);
    return split_row(line, columns, scratch);
}

Values row_values(const Table& table, std::size_t r) {
    RowScratch scratch;
    // The scratch lives until the end of this full expression, which covers values_of.
    return values_of(
        values_at(RowCursor(table.rows, table.column_count, r), table.column_count, scratch),
        table.column_count);
}

namespace {

void describe_table(std::string& out, const Table& table, bool blocks) {
    out += std::string(table.name) + "(";
    for (int c = 0; c < table.column_count; ++c)
        out += std::string(c > 0 ? ", " : "") + table.column_names[c] + " " + table.column_types[c];
    out += ")\n";
    // One cursor walks the rows of every block in turn, advanced once per row in step with the
    // block loop.
    RowCursor cursor(table.rows, table.column_count, 0);
    for (const RowBlock& block : table.rows.blocks()) {
        if (blocks) out += "[block]\n";
        for (std::size_t r = 0; r < block.size(); ++r, cursor.next()) {
            RowScratch scratch;
            for (const std::string& value :
                 values_of(values_at(cursor, table.column_count, scratch), table.column_count))
                out += "<" + value + ">";
            out += "\n";
        }
    }
}

void describe_notes(std::string& out, const TableNotes& notes) {
    const auto rows = [&](const char* kind, const NotedRows& noted) {
        // A kind with no noted row shows "none" as its first line.
        out += std::string(" ") + kind + " " + std::to_string(noted.count) + " from " +
               (noted.first_line ? std::to_string(*noted.first_line) : "none");
    };
    out += "notes: header " + std::to_string(notes.header_line);
    rows("short", notes.short_rows);
    rows("blank", notes.blank_rows);
    rows("header-like", notes.header_like_rows);
    rows("spreadsheet", notes.spreadsheet_rows);
    rows("csv", notes.csv_rows);
    rows("after-quote", notes.after_quote_rows);
    rows("long", notes.long_rows);
    out += "\n";
}

void describe_header_like_rows(std::string& out, const HeaderLikeRows& rows) {
    for (int e = 0; e < MAX_COLUMNS; ++e)
        if (const auto& seen = rows.of_entry[e])
            out += "header of entry " + std::to_string(e) + " at " + std::to_string(seen->line) +
                   " in table " + std::to_string(seen->table) + "\n";
    if (rows.in_join_list)
        out += "header in the join list at " + std::to_string(*rows.in_join_list) + "\n";
}

}  // namespace

std::string reading_of(const std::string& path, int threads, std::size_t chunk_bytes, bool blocks) {
    Store store;
    InputFile input;
    // A file that cannot be opened gives this text instead of a description.
    if (!input.open(path.c_str())) return "not opened";
    ReadNotes notes;
    ChunkRunner runner(threads, 2 * threads);
    // The tables and notes are described even when the read was refused; the refusal lines then
    // come last.
    const std::optional<Problem> problem = read_tables(input, store, runner, &notes, chunk_bytes);
    std::string out;
    for (int t = 0; t < store.count(); ++t)
        describe_table(out, store.table(t), blocks);
    for (const TableNotes& table_notes : notes)
        describe_notes(out, table_notes);
    describe_header_like_rows(out, store.header_like_rows());
    if (problem)
        for (const std::string& line : problem_lines(*problem, path))
            out += "refused: " + line + "\n";
    return out;
}

Table& set_table(Store& store, int index, const char* name, const std::vector<std::string>& columns,
                 const std::vector<Values>& rows, const std::vector<std::string>& types) {
    // Adds empty tables until index exists; tables already present are kept.
    while (store.count() <= index)
        store.add_table();
    Table& t = store.table(index);
    // snprintf cuts a name that is too long for the buffer and always terminates it.
    std::snprintf(t.name, TABLE_NAME_SIZE, "%s", name);
    t.column_count = static_cast<int>(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
        std::snprintf(t.column_names[c], COLUMN_NAME_SIZE, "%s", columns[c].c_str());
        std::snprintf(t.column_types[c], COLUMN_TYPE_SIZE, "%s",
                      c < types.size() ? types[c].c_str() : "int");
    }
    t.rows = Rows();
    for (const Values& values : rows)
        append_row(t.rows, values);
    return t;
}

std::vector<Values> result_rows(const PreparedChain& chain, std::size_t begin, std::size_t end) {
    const JoinPlan& plan = chain.plan();
    const auto scratch = std::make_unique<WalkScratch>();
    const std::size_t first_rows = plan.operands[0]->rows.size();
    // The default end, SIZE_MAX, stands for all rows of the first operand.
    ChainWalk walk(chain, begin, end == SIZE_MAX ? first_rows : end, *scratch);
    std::vector<Values> rows;
    const char* parts[MAX_COLUMNS];
    while (walk.next(parts)) {
        Values row;
        for (int p = 0; p < plan.count; ++p) {
            Values part = values_of(parts[p], plan.operands[p]->column_count);
            // In operand p, the column whose index equals left_out[p] is left out: columns a, b, c
            // with left_out 1 give a, c.
            for (int c = 0; c < static_cast<int>(part.size()); ++c)
                if (c != plan.left_out[p]) row.push_back(part[c]);
        }
        rows.push_back(row);
    }
    return rows;
}

std::string output_in_chunks(const Store& store, const PreparedChain* chain, int threads,
                             std::size_t chunk_bytes, const ScratchDir& dir,
                             const std::string& path) {
    const JoinPlan* plan = chain != nullptr ? &chain->plan() : nullptr;
    const OutputChunks chunks = cut_output(store, plan, chunk_bytes);
    ChunkRunner runner(threads, output_buffer_count(threads));
    OutputBuffers buffers(runner.threads());
    std::optional<ChainWalks> walks;
    // Walks are made only when there is a chain to join.
    if (chain != nullptr) walks.emplace(*chain, runner.threads());
    OutputFile output;
    const std::string file = dir.file(path);
    // A file that cannot be opened also gives the empty text, the same as a failed write or an
    // empty output.
    if (!output.open(file.c_str(), {})) return {};
    const bool written =
        write_output(output, chunks, store, plan, walks ? &*walks : nullptr, runner, buffers);
    output.close();
    // Both the writer's result and the file's state after closing are checked, so a failure
    // reported at close also counts.
    return written && !output.failed() ? read_file(file) : std::string();
}

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Leaves out the console files that run_tool keeps in the folder while the tool runs.
        if (name != ".stdout" && name != ".stderr") names.insert(name);
    }
    return names;
}
