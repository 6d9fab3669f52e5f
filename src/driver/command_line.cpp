#include "driver/command_line.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "driver/check.h"
#include "driver/run.h"
#include "messages/messages.h"
#include "platform/console.h"
#include "platform/fd.h"
#include "platform/file_facts.h"

namespace {

// A mode of the tool: the option that picks it, as the first argument (none
// for the join), the file names it takes (`most` 0: no most), the help line
// after the usage lines when it gets another count, and the whole run on
// those names, whose last step is all the modes differ in.
struct Mode {
    std::string_view option;
    int least;
    int most;
    std::string_view help;
    int (*run)(int count, char** files);
};

constexpr Mode JOIN = {{}, 2, 0, {}, [](int, char** files) {
                           // Only the first two names are looked at.
                           return join_files(files[0], files[1]);
                       }};
// --check takes exactly one file name: a second one may be an output that
// the user expects written. --from-csv takes an output and at least one
// CSV file, --to-csv an input and a folder.
constexpr Mode OPTION_MODES[] = {
    {CHECK_OPTION, 1, 1, CHECK_HELP, [](int, char** files) { return check_input(files[0]); }},
    {FROM_CSV_OPTION, 2, 0, FROM_CSV_HELP,
     [](int count, char** files) { return import_csv_files(files[0], count - 1, files + 1); }},
    {TO_CSV_OPTION, 2, 2, TO_CSV_HELP,
     [](int, char** files) { return export_csv_folder(files[0], files[1], OutputForm::csv); }},
    {TO_EXCEL_CSV_OPTION, 2, 2, TO_EXCEL_CSV_HELP,
     [](int, char** files) {
         return export_csv_folder(files[0], files[1], OutputForm::csv_for_excel);
     }},
};

// The two lines of every usage error.
void print_usage() {
    console_line(USAGE_MESSAGE);
    console_line(USAGE_EXAMPLE);
}

// Whether `argument` looks like an option that the tool does not have: it
// starts with "--", is none of the tool's options and names no file or
// folder (a file may be named anything, and `./--csv` names one whatever is
// there). An option where a file name stands is taken as one.
bool unknown_option(const std::string& argument) {
    if (argument.rfind("--", 0) != 0) return false;
    if (argument == "--help" || argument == "--version") return false;
    for (const Mode& mode : OPTION_MODES)
        if (argument == mode.option) return false;
    return !open_to_read(argument.c_str()).valid() && !is_folder(argument);
}

int refuse_unknown_option(std::string_view argument) {
    console_line(unknown_option_message(argument));
    for (const std::string_view option : HELP_OPTIONS)
        console_line(option);
    return EXIT_FAILED;
}

// A single argument: --help and --version (or -h and -V) answer and succeed,
// anything else is a usage error. With two or more arguments every argument
// is a file name, so a file named --help is joined as usual.
int answer_single_argument(const std::string& argument) {
    if (argument == "--help" || argument == "-h") {
        print_usage();
        console_line(JOIN_RULE_HELP);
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
    if (unknown_option(argument)) return refuse_unknown_option(argument);
    print_usage();
    return EXIT_FAILED;
}

// Runs `mode` on the `count` file names `files`, once their count is one it
// takes and none is an option it does not know.
int run_mode(const Mode& mode, int count, char** files) {
    if (count < mode.least || (mode.most > 0 && count > mode.most)) {
        print_usage();
        if (!mode.help.empty()) console_line(mode.help);
        return EXIT_FAILED;
    }
    // The join looks at its first two names only.
    const int looked_at = mode.option.empty() ? std::min(count, 2) : count;
    for (int f = 0; f < looked_at; ++f)
        if (unknown_option(files[f])) return refuse_unknown_option(files[f]);
    return mode.run(count, files);
}

}  // namespace

int run_command_line(int argc, char** argv) {
    // An option only as the first argument: `kotelix ./--check out` joins a
    // file of that name.
    for (const Mode& mode : OPTION_MODES)
        if (argc >= 2 && argv[1] == mode.option) return run_mode(mode, argc - 2, argv + 2);
    if (argc == 2) return answer_single_argument(argv[1]);
    return run_mode(JOIN, argc - 1, argv + 1);
}
