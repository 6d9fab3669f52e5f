// The bytes past the end of the input that may be read.
#pragma once

#include <cstddef>

// The input's text is followed in memory by this many bytes that may be read
// (zeros, but nothing may count on what they hold): code that looks at a line
// a vector at a time, or copies a short value in one step of a size known in
// advance, then needs no bound of its own, even at the input's last byte.
// As many as the widest of those reads (format/row_values.h checks it).
inline constexpr std::size_t INPUT_PADDING = 64;
