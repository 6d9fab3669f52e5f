#include "platform/hidden_sibling.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace {

constexpr std::string_view MARK = ".kotelix-";
// How many random letters end the name, and how many draws of them are
// tried before the name is given up.
constexpr std::size_t RANDOM_LETTERS = 6;
constexpr int NAME_ATTEMPTS = 100;

// Replaces the last RANDOM_LETTERS characters of `name` in place.
void pick_letters(std::string& name, std::uint64_t& state) {
    static constexpr char LETTERS[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (std::size_t i = name.size() - RANDOM_LETTERS; i < name.size(); ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        name[i] = LETTERS[(state >> 33) % (sizeof(LETTERS) - 1)];
    }
}

// A state for pick_letters() that differs between processes and runs.
std::uint64_t random_seed() {
    const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    return static_cast<std::uint64_t>(now) ^ (static_cast<std::uint64_t>(getpid()) << 32);
}

}  // namespace

int make_hidden_sibling(std::string_view folder, std::string_view target_name, std::string& made,
                        const std::function<int(const std::string&)>& make) {
    const std::size_t room = LONGEST_NAME - 1 - MARK.size() - RANDOM_LETTERS;
    made = folder;
    made += '.';
    made += target_name.substr(0, room);
    made += MARK;
    made.append(RANDOM_LETTERS, 'X');
    std::uint64_t state = random_seed();
    int error = EEXIST;
    for (int attempt = 0; attempt < NAME_ATTEMPTS && error == EEXIST; ++attempt) {
        pick_letters(made, state);
        error = make(made);
    }
    return error;
}
