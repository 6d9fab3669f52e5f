#include "fuzz_support.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

void remove_folder();

const std::string& folder() {
    // Kept to the end of the process (never destroyed), so that the exit
    // handler that removes the folder can still name it.
    static const std::string& made = []() -> const std::string& {
        std::string pattern = std::filesystem::temp_directory_path() / "kotelix-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        const std::string* kept = new std::string(pattern);
        std::atexit(remove_folder);
        return *kept;
    }();
    return made;
}

void remove_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
}

}  // namespace

std::string scratch_file(std::string_view name) {
    return folder() + "/" + std::string(name);
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
