// One run of the tool: read the input file, join, write the output file.
#pragma once

#include <cstddef>
#include <optional>

#include "input/read_notes.h"
#include "join/join_execution.h"
#include "platform/memory_limit.h"
#include "platform/text_file.h"
#include "store/join_plan.h"
#include "store/store.h"

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;

// Runs the tool with the command line `argv` (argc entries, program name
// first) and returns the exit status. Everything the run holds is its own,
// so that it may run again in the same process.
int run(int argc, char** argv);

// The steps of a run that a check of the input takes too, each printing
// its own failure. Reads every table of the input file into `store`, through
// `input`, on `threads` threads, with their notes into `notes` when given.
// The input stays loaded, and a mapping of it guarded against a cut, until
// `input` is closed: the store's rows may be in it.
bool read_input(InputFile& input, const char* input_name, Store& store, int threads,
                ReadNotes* notes = nullptr);
// Plans the chain of joins that the join list names.
bool plan_chain(const Store& store, JoinPlan& plan, const char* input_name);
// Builds the key indexes of `plan` into `chain`, on as many threads as their
// rows are worth. They take their memory here, before any output is opened.
void prepare_chain(std::optional<PreparedChain>& chain, const JoinPlan& plan, MemoryGuard& memory);
// The two lines of every usage error.
void print_usage();

// The threads that KOTELIX_THREADS asks for: a whole number from 1 to
// MOST_THREADS, nothing else around it; none for any other text or none at
// all, which leaves the choice to the tool.
std::optional<int> threads_asked(const char* text);

// The threads a run spreads its work over: as asked, or the processors the
// process may use.
int threads_for_run();

// Work below this, in bytes of stored rows to format (output_work()), ends
// sooner on one thread than it would take to start others.
inline constexpr std::size_t SMALL_WORK = std::size_t{12} << 20;
// Above it, the work that pays for one more thread.
inline constexpr std::size_t WORK_PER_THREAD = std::size_t{4} << 20;

// The threads for `work`: as asked; else one for small work, which then
// reads nothing to count the processors, and otherwise one for each
// WORK_PER_THREAD, at most threads_for_run().
int threads_for_work(std::size_t work);
