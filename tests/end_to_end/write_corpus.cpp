// Writes the fuzz targets' seed corpus: the input of every end-to-end case as
// a file named after the case, and every example input as example_NAME. The
// folder is emptied first, so that a case removed from the table leaves no
// seed behind.
// Usage: write_corpus FOLDER EXAMPLES_FOLDER
#include <cstdio>
#include <filesystem>
#include <string>

#include "end_to_end/cases.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: write_corpus FOLDER EXAMPLES_FOLDER\n");
        return 2;
    }
    const fs::path folder = argv[1];
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const Case& c : end_to_end_cases())
        write_file(folder / c.name, c.input);
    for (const auto& entry : fs::directory_iterator(argv[2])) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".txt") && !name.ends_with(".out.txt"))
            fs::copy_file(entry.path(), folder / ("example_" + entry.path().stem().string()));
    }
    return 0;
}
