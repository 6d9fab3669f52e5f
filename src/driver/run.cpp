#include "driver/run.h"

#include <string_view>

#include "input/input_reader.h"
#include "join/join_execution.h"
#include "join/join_planning.h"
#include "messages/messages.h"
#include "output/output_writer.h"
#include "platform/console.h"
#include "store/store.h"

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;

void print_usage() {
    console_line(USAGE_MESSAGE);
    console_line(USAGE_EXAMPLE);
}

// A single argument: --help and --version (or -h and -V) answer and succeed,
// anything else is a usage error. With two or more arguments every argument
// is a file name, so a file named --help is joined as usual.
int answer_single_argument(std::string_view argument) {
    if (argument == "--help" || argument == "-h") {
        print_usage();
        for (const std::string_view option : HELP_OPTIONS)
            console_line(option);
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

// A message about a file, then the line that says why, where there is one.
void report_file(std::string_view message, const char* name, const FileProblem& problem) {
    console_line(message, name);
    const std::string reason = file_problem_line(problem);
    if (!reason.empty()) console_line(reason);
}

}  // namespace

bool read_input() {
    table_count = 0;
    while (!input_stream.eof()) {
        const int read = read_table(table_count);
        if (read == READ_FAILED) return false;
        if (read == 1) ++table_count;
    }
    return true;
}

int run(int argc, char** argv) {
    if (argc == 2) return answer_single_argument(argv[1]);
    if (argc < 2) {
        print_usage();
        return EXIT_FAILED;
    }
    const char* input_name = argv[1];
    const char* output_name = argv[2];

    if (!input_stream.open(input_name)) {
        report_file(INPUT_NOT_OPENED, input_name, input_stream.problem());
        return EXIT_FAILED;
    }
    const bool input_read = read_input();
    input_stream.close();
    if (!input_read) return EXIT_FAILED;

    const int last_result = run_join_chain();
    if (last_result == JOIN_FAILED) return EXIT_FAILED;

    // Opened only now, so that every error above leaves an existing output
    // file as it was, and so that it may be the input file itself. Until the
    // close, an existing output keeps its old content.
    if (!output_stream.open(output_name, input_stream.identity())) {
        report_file(OUTPUT_NOT_OPENED, output_name, output_stream.problem());
        return EXIT_FAILED;
    }
    // The first failed write ends the writing.
    for (int index = 0; index < table_count && !output_stream.failed(); ++index)
        write_table(index);
    if (last_result != NO_JOIN && !output_stream.failed())
        write_result(last_result, next_result_row);
    output_stream.close();
    if (output_stream.failed()) {
        report_file(OUTPUT_NOT_WRITTEN, output_name, output_stream.problem());
        if (output_stream.kept_copy() != nullptr)
            console_line(OUTPUT_KEPT_IN, output_stream.kept_copy());
        return EXIT_FAILED;
    }
    return EXIT_OK;
}
