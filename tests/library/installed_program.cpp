// A program built against the installed library alone: joins the example
// file it is given, writes its result as a file of its own, reads that back
// and prints the result's rows; a problem's message and status 1 otherwise.
#include <kotelix/kotelix.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::optional<kotelix::Table> result;
    if (const auto problem = kotelix::join(argv[1], result)) {
        std::printf("%s: %s\n", problem->kind.c_str(), problem->message.c_str());
        return 1;
    }
    if (!result) return 1;
    if (const auto problem = kotelix::write(argv[2], {*result})) {
        std::printf("%s: %s\n", problem->kind.c_str(), problem->message.c_str());
        return 1;
    }
    kotelix::File file;
    if (const auto problem = kotelix::read(argv[2], file)) {
        std::printf("%s: %s\n", problem->kind.c_str(), problem->message.c_str());
        return 1;
    }
    for (const kotelix::Table& table : file.tables)
        for (std::size_t r = 0; r < table.rows(); ++r) {
            std::string line;
            for (const kotelix::Column& column : table.columns)
                line += std::string(column.value(r)) + ";";
            std::printf("%s\n", line.c_str());
        }
    return 0;
}
