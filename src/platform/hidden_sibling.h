// The hidden name that an output's new content is made under beside it, a
// file's or a folder's: `.NAME.kotelix-XXXXXX`, hidden and recognisable as
// a leftover, its letters drawn at random until a name is free.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The longest name of a file within its folder.
inline constexpr std::size_t LONGEST_NAME = 255;

// Makes something under a hidden name beside `target_name`: `make` is given
// `folder` followed by `.NAME.kotelix-XXXXXX` (NAME cut short so that the
// name stays within LONGEST_NAME) and returns 0 once it made it, or the
// errno value of its failure. Other letters are drawn while the failure is
// EEXIST, a hundred times at most. Returns 0 with `made` the path that was
// made, or the last failure. Trying another name allocates nothing.
int make_hidden_sibling(std::string_view folder, std::string_view target_name, std::string& made,
                        const std::function<int(const std::string&)>& make);
