#include "driver/run.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/input_reader.h"
#include "join/join_execution.h"
#include "join/join_planning.h"
#include "messages/messages.h"
#include "output/output_writer.h"
#include "platform/console.h"
#include "platform/memory_limit.h"
#include "platform/processors.h"
#include "platform/text_file.h"
#include "store/join_plan.h"
#include "store/store.h"

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;

void print_usage() {
    console_line(USAGE_MESSAGE);
    console_line(USAGE_EXAMPLE);
}

// A single argument: --help and --version answer and succeed, anything else
// is a usage error. With two or more arguments every argument is a file name,
// so a file named --help is joined as usual.
int answer_single_argument(std::string_view argument) {
    if (argument == "--help") {
        print_usage();
        console_line(threads_help_message());
        console_line(MANUAL_POINTER);
        return EXIT_OK;
    }
    if (argument == "--version") {
        console_line(version_message());
        return EXIT_OK;
    }
    print_usage();
    return EXIT_FAILED;
}

void print_refusal(const InputRefusal& refusal, const char* input_name) {
    if (refusal.unreadable) {
        console_line(INPUT_NOT_READ, input_name);
        return;
    }
    const std::string where = std::string(input_name) + ":" + std::to_string(refusal.line) + ": ";
    console_line(where, refusal.text);
}

// Reads every table of the input file into `store` on `threads` threads;
// false after a message.
bool read_input(const char* input_name, Store& store, int threads) {
    InputFile input;
    if (!input.open(input_name)) {
        console_line(INPUT_NOT_OPENED, input_name);
        return false;
    }
    InputRefusal refusal;
    if (!read_tables(input, store, refusal, threads)) {
        print_refusal(refusal, input_name);
        return false;
    }
    return true;
}

// Writes every table read, then the result of the chain when there is one;
// false after a message. Opened only now, so that every error before leaves
// an existing output file as it was, and so that it may be the input file
// itself. Until the close, an existing output keeps its old content.
bool write_output(const char* output_name, const Store& store, const PreparedChain* chain) {
    OutputFile output;
    if (!output.open(output_name)) {
        console_line(OUTPUT_NOT_OPENED, output_name);
        return false;
    }
    for (int index = 0; index < store.count(); ++index)
        write_table(output, store.table(index), index > 0);
    if (chain != nullptr) {
        ChainWalk walk(*chain, 0, chain->first_rows());
        write_result(output, chain->plan(), walk);
    }
    output.close();
    if (output.failed()) {
        console_line(OUTPUT_NOT_WRITTEN, output_name);
        if (output.kept_copy() != nullptr) console_line(OUTPUT_KEPT_IN, output.kept_copy());
        return false;
    }
    return true;
}

}  // namespace

std::optional<int> threads_asked(const char* text) {
    if (text == nullptr) return std::nullopt;
    const char* end = text + std::strlen(text);
    int threads = 0;
    const auto [stop, error] = std::from_chars(text, end, threads);
    if (error != std::errc() || stop != end || threads < 1 || threads > MOST_THREADS)
        return std::nullopt;
    return threads;
}

int threads_for_run() {
    const std::string variable(THREADS_VARIABLE);
    if (const std::optional<int> asked = threads_asked(std::getenv(variable.c_str())))
        return *asked;
    return usable_processors();
}

int run(int argc, char** argv) {
    if (argc == 2) return answer_single_argument(argv[1]);
    if (argc < 2) {
        print_usage();
        return EXIT_FAILED;
    }
    const char* input_name = argv[1];
    const char* output_name = argv[2];

    // Handed to the reader, the key indexes and the writer as they spread
    // their work over threads.
    const int threads = threads_for_run();
    MemoryGuard memory;
    Store store(memory);
    if (!read_input(input_name, store, threads)) return EXIT_FAILED;

    JoinPlan plan;
    std::vector<std::string> refusal;
    if (!plan_joins(store, plan, refusal)) {
        for (const std::string& line : refusal)
            console_line(line);
        return EXIT_FAILED;
    }
    // The key indexes take their memory before the output is opened.
    std::optional<PreparedChain> chain;
    if (plan.joins_anything()) chain.emplace(plan, memory);
    return write_output(output_name, store, chain ? &*chain : nullptr) ? EXIT_OK : EXIT_FAILED;
}
