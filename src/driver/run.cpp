#include "driver/run.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/check.h"
#include "input/input_reader.h"
#include "join/join_execution.h"
#include "join/join_planning.h"
#include "messages/messages.h"
#include "output/output_writer.h"
#include "platform/chunk_runner.h"
#include "platform/console.h"
#include "platform/memory_limit.h"
#include "platform/processors.h"
#include "platform/text_file.h"
#include "store/join_plan.h"
#include "store/store.h"

namespace {

// A single argument: --help and --version (or -h and -V) answer and succeed,
// anything else is a usage error. With two or more arguments every argument
// is a file name, so a file named --help is joined as usual.
int answer_single_argument(std::string_view argument) {
    if (argument == "--help" || argument == "-h") {
        print_usage();
        for (const std::string_view option : HELP_OPTIONS)
            console_line(option);
        console_line(threads_help_message());
        console_line(MANUAL_POINTER);
        return EXIT_OK;
    }
    if (argument == "--version" || argument == "-V") {
        console_line(version_message());
        return EXIT_OK;
    }
    print_usage();
    return EXIT_FAILED;
}

// Prints what `problem` is, about the input file `input_name`.
void report(const Problem& problem, const char* input_name) {
    for (const std::string& line : problem_lines(problem, input_name))
        console_line(line);
}

// --check takes exactly one file name: a second one may be an output that
// the user expects written.
int answer_check(int argc, char** argv) {
    if (argc == 3) return check_input(argv[2]);
    print_usage();
    console_line(CHECK_HELP);
    return EXIT_FAILED;
}

// Writes every table read, then the result of the chain when there is one;
// false after a message. Everything the writing needs (its chunks, threads
// and buffers) is had first, then the output is opened: every error before
// leaves an existing output file as it was, and the output may be the input
// file itself, which is never written in place. Until the close, an existing
// output keeps its old content.
bool write_output_file(const char* output_name, const FileIdentity& input, const Store& store,
                       const PreparedChain* chain) {
    const JoinPlan* plan = chain != nullptr ? &chain->plan() : nullptr;
    const std::vector<OutputChunk> chunks = cut_output(store, plan);
    const int threads = std::min<std::size_t>(threads_for_work(output_work(store, plan)),
                                              chunks.size() > 0 ? chunks.size() : 1);
    ChunkRunner runner(threads, output_buffer_count(threads));
    OutputBuffers buffers(runner.threads(), store.memory());
    std::optional<ChainWalks> walks;
    if (chain != nullptr) walks.emplace(*chain, runner.threads());

    OutputFile output(store.memory());
    if (!output.open(output_name, input)) {
        Problem problem(Problem::Kind::output_not_opened);
        problem.text = output_name;
        problem.file = output.problem();
        report(problem, output_name);
        return false;
    }
    // Only a complete output may take the output's place.
    const bool complete =
        write_output(output, chunks, store, plan, walks ? &*walks : nullptr, runner, buffers);
    if (complete)
        output.close();
    else
        output.abandon();
    if (!complete || output.failed()) {
        Problem problem(Problem::Kind::output_not_written);
        problem.text = output_name;
        problem.file = output.problem();
        if (output.kept_copy() != nullptr) problem.kept_in = output.kept_copy();
        report(problem, output_name);
        return false;
    }
    return true;
}

// The bytes of rows that the chain's key indexes group: those of the right
// operand of every equi-join.
std::size_t index_work(const JoinPlan& plan) {
    std::size_t work = 0;
    for (int p = 1; p < plan.count; ++p)
        if (!plan.joins[p].product) work += plan.operands[p]->rows.bytes();
    return work;
}

}  // namespace

void print_usage() {
    console_line(USAGE_MESSAGE);
    console_line(USAGE_EXAMPLE);
}

bool read_input(InputFile& input, const char* input_name, Store& store, int threads,
                ReadNotes* notes) {
    if (!input.open(input_name)) {
        Problem problem(Problem::Kind::input_not_opened);
        problem.file = input.problem();
        report(problem, input_name);
        return false;
    }
    input.load(store.memory());
    // A cut that another process makes to the mapped input, while it is read
    // or while the rows kept as lines are read again, up to the output's last
    // line, ends the run as a read that the system refused; the line is
    // written as it is, from a signal handler.
    input.guard_mapping(
        console_text(problem_lines(Problem(Problem::Kind::input_not_read), input_name).front()));
    const std::optional<Problem> problem = read_tables(input, store, threads, notes);
    input.close_file();
    if (problem) report(*problem, input_name);
    return !problem;
}

void prepare_chain(std::optional<PreparedChain>& chain, const JoinPlan& plan, MemoryGuard& memory) {
    const int threads = threads_for_work(index_work(plan));
    if (threads == 1) {
        chain.emplace(plan, memory);
        return;
    }
    ChunkRunner runner(threads, threads + 1);
    chain.emplace(plan, memory, runner);
}

bool plan_chain(const Store& store, JoinPlan& plan, const char* input_name) {
    const std::optional<Problem> problem = plan_joins(store, plan);
    if (problem) report(*problem, input_name);
    return !problem;
}

std::optional<int> threads_asked(const char* text) {
    if (text == nullptr) return std::nullopt;
    const char* end = text + std::strlen(text);
    int threads = 0;
    const auto [stop, error] = std::from_chars(text, end, threads);
    if (error != std::errc() || stop != end || threads < 1 || threads > MOST_THREADS)
        return std::nullopt;
    return threads;
}

std::optional<int> threads_of_environment() {
    const std::string variable(THREADS_VARIABLE);
    return threads_asked(std::getenv(variable.c_str()));
}

int threads_for_run() {
    if (const std::optional<int> asked = threads_of_environment()) return *asked;
    return usable_processors();
}

int threads_for_work(std::size_t work) {
    if (const std::optional<int> asked = threads_of_environment()) return *asked;
    if (work < SMALL_WORK) return 1;
    const std::size_t worth = work / WORK_PER_THREAD;
    const int processors = usable_processors();
    return worth < static_cast<std::size_t>(processors) ? static_cast<int>(worth) : processors;
}

int run(int argc, char** argv) {
    // Only as the first argument: `kotelix ./--check out` joins a file of
    // that name.
    if (argc >= 2 && argv[1] == CHECK_OPTION) return answer_check(argc, argv);
    if (argc == 2) return answer_single_argument(argv[1]);
    if (argc < 2) {
        print_usage();
        return EXIT_FAILED;
    }
    const char* input_name = argv[1];
    const char* output_name = argv[2];

    // The reader reads a small table on this thread alone, however many
    // there are.
    MemoryGuard memory;
    // Before the store, whose rows it may hold, and so given back after it.
    InputFile input;
    Store store(memory);
    if (!read_input(input, input_name, store, threads_for_run())) return EXIT_FAILED;

    JoinPlan plan;
    if (!plan_chain(store, plan, input_name)) return EXIT_FAILED;
    std::optional<PreparedChain> chain;
    if (plan.joins_anything()) prepare_chain(chain, plan, memory);
    const bool written =
        write_output_file(output_name, input.identity(), store, chain ? &*chain : nullptr);
    return written ? EXIT_OK : EXIT_FAILED;
}
