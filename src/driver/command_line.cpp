#include "driver/command_line.h"

#include <string_view>

#include "driver/check.h"
#include "driver/csv_modes.h"
#include "driver/run.h"
#include "messages/messages.h"
#include "platform/console.h"

namespace {

// The two lines of every usage error.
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

// --check takes exactly one file name: a second one may be an output that
// the user expects written.
int answer_check(int argc, char** argv) {
    if (argc == 3) return check_input(argv[2]);
    print_usage();
    console_line(CHECK_HELP);
    return EXIT_FAILED;
}

// --from-csv takes an output and at least one CSV file, --to-csv an input
// and a folder.
int answer_from_csv(int argc, char** argv) {
    if (argc >= 4) return import_csv_files(argv[2], argc - 3, argv + 3);
    print_usage();
    console_line(FROM_CSV_HELP);
    return EXIT_FAILED;
}

int answer_to_csv(int argc, char** argv) {
    if (argc == 4) return export_csv_folder(argv[2], argv[3]);
    print_usage();
    console_line(TO_CSV_HELP);
    return EXIT_FAILED;
}

}  // namespace

int run_command_line(int argc, char** argv) {
    // Only as the first argument: `kotelix ./--check out` joins a file of
    // that name.
    if (argc >= 2 && argv[1] == CHECK_OPTION) return answer_check(argc, argv);
    if (argc >= 2 && argv[1] == FROM_CSV_OPTION) return answer_from_csv(argc, argv);
    if (argc >= 2 && argv[1] == TO_CSV_OPTION) return answer_to_csv(argc, argv);
    if (argc == 2) return answer_single_argument(argv[1]);
    if (argc < 2) {
        print_usage();
        return EXIT_FAILED;
    }
    return join_files(argv[1], argv[2]);
}
