// One run of the tool on an input file: everything it holds, owned in the
// order it is made, and its steps. Joining files ends with writing the
// output; --check (check.h) ends with a report instead: that last step is
// all they differ in.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "input/read_notes.h"
#include "join/join_execution.h"
#include "join/result_count.h"
#include "output/output_writer.h"
#include "platform/chunk_runner.h"
#include "platform/memory_limit.h"
#include "platform/text_file.h"
#include "store/join_plan.h"
#include "store/problem.h"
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
    // Takes what KOTELIX_THREADS asks for, once.
    RunThreads();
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

// One run on the input file `input_name`. Everything it holds is its own,
// so that runs may follow one another in one process. Each step returns the
// problem that ends the run, which report() prints; a step runs only after
// the one before it succeeded.
class Run {
  public:
    explicit Run(const char* input_name) : input_name_(input_name) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Opens the input file and reads every table into the store, with their
    // notes into `notes` when given. The input stays loaded to the run's end,
    // its mapping guarded against a cut: the store's rows may be in it.
    std::optional<Problem> read(ReadNotes* notes = nullptr);
    // Plans the chain of joins that the join list names and builds its key
    // indexes, on as many threads as their rows are worth: they take their
    // memory here, before any output is opened.
    std::optional<Problem> plan();
    // The last step of a run that joins: writes every table read, then the
    // chain's result, to the output file `output_name`. Everything the
    // writing needs (its chunks, threads and buffers) is had first, then the
    // output is opened: every error before leaves an existing output file as
    // it was, and the output may be the input file itself, which is never
    // written in place. Until the close, an existing output keeps its old
    // content. An input that another program changed since it was opened
    // ends the run before the output takes its place; one written directly
    // (a pipe, a device) has its bytes, and the run fails all the same.
    std::optional<Problem> write(const char* output_name);
    // The last step of --to-csv instead (csv_modes.cpp): writes every data
    // table read and the chain's result as CSV files into the folder
    // `folder_name`, new or empty, whole or not at all (OutputFolder).
    std::optional<Problem> write_csv_folder(const char* folder_name);
    // Prints what `problem` is.
    void report(const Problem& problem) const;

    const char* input_name() const { return input_name_; }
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
        int worth;
        ChunkRunner& runner;
        OutputBuffers buffers;
        std::optional<ChainWalks> walks;
    };

    // The input changed since it was opened, as a problem; none when not.
    std::optional<Problem> input_change() const;

    const char* input_name_;
    MemoryGuard memory_;
    // What the memory functions ask while the run lives; none once it ends,
    // so a run that follows starts with a guard of its own.
    InstalledMemoryGuard memory_installed_{memory_};
    // Before the store, whose rows it may hold, and so given back after it.
    InputFile input_;
    Store store_;
    JoinPlan plan_;
    std::optional<PreparedChain> chain_;
    RunThreads threads_;
};

// Joins the tables of the input file `input_name` into the output file
// `output_name`: a whole run; returns its exit status after its message.
int join_files(const char* input_name, const char* output_name);
