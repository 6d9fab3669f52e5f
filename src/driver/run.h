// One run of the tool on its input files: everything it holds, owned in the
// order it is made, and its steps. Every mode is a run: joining files ends
// with writing the output; --check (check.h) with a report instead;
// --to-csv with a folder of CSV files; --from-csv reads CSV files, not an
// input, and writes them as one input file. Whatever the mode, a run has
// one memory guard, one pool of threads, a guard against a cut on every
// mapped input, every input kept from being written in place, and one way
// to commit or abandon its output and to report.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "csv/csv_import.h"
#include "input/read_notes.h"
#include "join/join_execution.h"
#include "join/result_count.h"
#include "output/output_writer.h"
#include "platform/chunk_runner.h"
#include "platform/input_file.h"
#include "platform/memory_guard.h"
#include "platform/output_file.h"
#include "problem/problem.h"
#include "store/join_plan.h"
#include "store/store.h"

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;

// The threads that KOTELIX_THREADS asks for: a whole number from 1 to
// MOST_THREADS, nothing else around it; none for any other text or none at
// all, which leaves the choice to the tool.
std::optional<int> threads_asked(const char* text);

// Work below this, in bytes of stored rows to format (output_work()), ends
// sooner on one thread than it would take to start others.
inline constexpr std::size_t SMALL_WORK = std::size_t{12} << 20;
// Above it, the work that pays for one more thread.
inline constexpr std::size_t WORK_PER_THREAD = std::size_t{4} << 20;

// The threads a run spreads its work over: how many, from the environment and
// the processors, each read once, and the one pool of them, which every step
// that shares its work uses, so that no step starts threads again.
class RunThreads {
  public:
    // As many as `given`, where given; else what KOTELIX_THREADS asks for,
    // read once.
    explicit RunThreads(std::optional<int> given = std::nullopt);
    RunThreads(const RunThreads&) = delete;
    RunThreads& operator=(const RunThreads&) = delete;

    // The threads the run may use: as asked, or the processors the process
    // may use, read when first needed.
    int count();
    // The threads that `work` bytes are worth: as asked; else one for small
    // work, which then reads nothing to count the processors, and otherwise
    // one for each WORK_PER_THREAD, at most count().
    int for_work(std::size_t work);
    // What runs work meant for `threads` threads (count() or for_work()):
    // the calling thread alone for one; else the pool, with room for two
    // slots a thread, kept to the run's end. The first step that asks for
    // several threads starts it with as many as it asks for; in a run that
    // step asks for the most (the reader, on a large input, every thread; a
    // later step, on a small one, what its work is worth), and a later step
    // runs on the pool as it is.
    ChunkRunner& runner(int threads);

  private:
    std::optional<int> asked_;
    std::optional<int> processors_;
    ChunkRunner alone_{1, 1};
    std::optional<ChunkRunner> pool_;
};

// Prints what `problem` is, for a run on the input file `input_name`.
void report_problem(const Problem& problem, std::string_view input_name);

// One run on the input file `input_name`, or on the CSV files of
// --from-csv. Everything it holds is its own, so that runs may follow one
// another in one process. Each step returns the problem that ends the run,
// which report() prints; a step runs only after the one before it
// succeeded.
class Run {
  public:
    // On `threads` threads where given (the library's calls), else as
    // RunThreads chooses.
    explicit Run(const char* input_name, std::optional<int> threads = std::nullopt)
        : input_names_{input_name}, threads_(threads) {}
    // A run on the files `names`, as --from-csv takes them.
    explicit Run(std::vector<const char*> names, std::optional<int> threads = std::nullopt)
        : input_names_(std::move(names)), threads_(threads) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Opens the input file and reads every table into the store, with their
    // notes into `notes` when given. The input stays loaded to the run's end,
    // its mapping guarded against a cut: the store's rows may be in it.
    std::optional<Problem> read(ReadNotes* notes = nullptr);
    // The first part of read() alone, for a look at the bytes before them
    // (--check): opens and loads the input file; read() then reads it.
    std::optional<Problem> load();
    // The loaded input's bytes, as they are in the file, between load() and
    // read(): the reader gives back the memory of the rows it copies.
    std::string_view input_text() const { return inputs_.front()->text(); }
    // Reads as read() does, for a run that writes the output `output_name`:
    // where that is the input file itself, the rows that the output would
    // not read back as they were read are noted too, for write() to refuse.
    std::optional<Problem> read_to_write(const char* output_name);
    // Plans the chain of joins that the join list names and builds its key
    // indexes, on as many threads as their rows are worth: they take their
    // memory here, before any output is opened.
    std::optional<Problem> plan();
    // The last step of a run that joins: writes every table read, then the
    // chain's result, to the output file `output_name`. Everything the
    // writing needs (its chunks, threads and buffers) is had first, then the
    // output is opened: every error before leaves an existing output file as
    // it was, and the output may be the input file itself, which is never
    // written in place, and is refused where the run read less than it
    // holds or the output would not read back as what was read. Until the close, an existing output
    // keeps its old content. An input that another program changed since it was opened ends the run
    // before the output takes its place; one written directly (a pipe, a device) has its bytes, and
    // the run fails all the same.
    std::optional<Problem> write(const char* output_name);
    // The last step of --to-csv and --to-excel-csv instead (csv_modes.cpp):
    // writes every data table read and the chain's result as CSV files in
    // `form` (a CSV one) into the folder `folder_name`, new or empty, whole
    // or not at all (OutputFolder).
    std::optional<Problem> write_csv_folder(const char* folder_name, OutputForm form);
    // The first step of --from-csv instead of read() and plan(): refuses an
    // output `output_name` that is one of the CSV files or is named as one,
    // and more files than data tables before any is opened; then loads
    // every CSV file and checks that the input format holds it all.
    std::optional<Problem> read_csv(const char* output_name);
    // Its last step: writes the CSV files read as one input file, the
    // output `output_name`, as write() does.
    std::optional<Problem> write_csv_import(const char* output_name);
    // The last step of a run whose caller makes the text (the library's
    // write): the pieces that `make` hands to its sink, as the output file
    // `output_name`, whole or not at all, as write() does; `make` returns
    // false where it stopped.
    std::optional<Problem> write_text(const char* output_name,
                                      const std::function<bool(const TextSink&)>& make);
    // Prints what `problem` is.
    void report(const Problem& problem) const;
    // The exit status of a run that `problem` ended, or none did, after
    // its message.
    int outcome(const std::optional<Problem>& problem) const;

    const char* input_name() const { return input_names_.front(); }
    const Store& store() const { return store_; }
    // The chain made ready to walk; null when the join list joins nothing.
    const PreparedChain* chain() const { return chain_ ? &*chain_ : nullptr; }
    // The rows of the chain's result, counted without finding them; only
    // where there is a chain.
    RowCount count_result_rows();

  private:
    // Everything the writing of the output needs, had before the output is
    // opened: its chunks in `form`, the threads they are worth, the buffers
    // in flight and the chain's walks.
    struct OutputWork {
        OutputWork(Run& run, OutputForm form);
        // Writes every chunk to `sink`, in order; false once it stopped.
        template <class Sink>
        bool write_to(Sink& sink) {
            return write_output(sink, chunks, store, plan, walks ? &*walks : nullptr, runner,
                                buffers);
        }

        const Store& store;
        const JoinPlan* plan;
        OutputChunks chunks;
        int threads_worth;  // the threads that the chunks are worth
        ChunkRunner& runner;
        OutputBuffers buffers;
        std::optional<ChainWalks> walks;
    };

    // Opens and loads input `i`, its mapping guarded against a cut from here
    // to the run's end: such a cut ends the run with the words of
    // `not_read`. Nothing holds the file open after: the output may be it.
    std::optional<Problem> load_input(std::size_t i, const Problem& not_read);
    // Reads the loaded input into the store, with its notes into `notes`
    // when given.
    std::optional<Problem> read_loaded(ReadNotes* notes);
    // Every input opened, as the output's open takes them: none is written
    // in place.
    std::vector<FileIdentity> input_identities() const;
    // Opens `output` to write the output file `name`.
    std::optional<Problem> open_output(OutputFile& output, const char* name) const;
    // Makes the output file `name` whole when `complete` and no input
    // changed, otherwise drops it: why it was not, or none.
    std::optional<Problem> commit_output(OutputFile& output, const char* name, bool complete) const;
    // The first input that changed since it was opened, as a problem; none
    // when none did.
    std::optional<Problem> input_change() const;
    // How --from-csv shares its work: the files' bytes, each read twice.
    CsvWork csv_work();
    // Why an output written over the input, as read_to_write() found it to
    // be, would lose what was read or what was not: the first rows in file
    // order; none when nothing would be lost or the output is another file.
    std::optional<Problem> loss_in_place(const char* output_name) const;

    std::vector<const char*> input_names_;
    MemoryGuard memory_;
    // What the memory functions ask while the run lives; none once it ends,
    // so a run that follows starts with a guard of its own.
    InstalledMemoryGuard memory_installed_{memory_};
    // Before the store, whose rows they may hold, and so given back after
    // it. An InputFile stays where it is made: its mapping's guard is its
    // own.
    std::vector<std::unique_ptr<InputFile>> inputs_;
    // What --from-csv read: each file's bytes, and the tables they make.
    std::vector<CsvSource> csv_sources_;
    CsvImport csv_import_;
    Store store_;
    JoinPlan plan_;
    std::optional<PreparedChain> chain_;
    // The notes of a run whose output is its input: what it would lose.
    std::optional<ReadNotes> in_place_notes_;
    RunThreads threads_;
};

// The whole runs of the modes, each returning its exit status after its
// message. Joins the tables of the input file `input_name` into the output
// file `output_name`.
int join_files(const char* input_name, const char* output_name);
// Writes the input file `output_name` from the `count` CSV files `files`.
int import_csv_files(const char* output_name, int count, char* const* files);
// Reads and joins `input_name` as a run does, then writes the folder
// `folder_name` of CSV files in `form` (a CSV one).
int export_csv_folder(const char* input_name, const char* folder_name, OutputForm form);
