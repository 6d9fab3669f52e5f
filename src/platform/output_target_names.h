// The name of the output's new file, for the files of output_target: the
// part that every system shares makes it, the part of each system tries it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The longest name of a file within its folder.
inline constexpr std::size_t LONGEST_NAME = 255;
// How many random letters end the new file's name, and how many draws of
// them are tried before the name is given up.
inline constexpr std::size_t RANDOM_LETTERS = 6;
inline constexpr int NAME_ATTEMPTS = 100;

// The new file's name: "." and the output's name (cut short so that the
// whole stays within a name's longest length), then the mark and random
// letters, so that a leftover is both hidden and recognisable. The letters
// are placeholders until pick_letters().
std::string new_file_name(std::string_view target_name);

// Replaces the last RANDOM_LETTERS characters of `name` in place, so that
// trying another name allocates nothing.
void pick_letters(std::string& name, std::uint64_t& state);

// A `state` for pick_letters() that differs between processes and runs.
std::uint64_t random_seed();
