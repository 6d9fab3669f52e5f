#include "format/text_lines.h"

namespace {

// The bytes looked over at once: both rare bytes in one pass that the
// compiler turns into vector instructions, then, only where one is, the
// search for where.
constexpr std::size_t LOOK_BLOCK = 4096;

// Whether `bytes` bytes from `from` hold a zero byte or a Ctrl-Z.
bool holds_zero_or_ctrl_z(const char* from, std::size_t bytes) {
    unsigned char seen = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        seen |= static_cast<unsigned char>((from[i] == '\0') | (from[i] == CTRL_Z));
    return seen != 0;
}

}  // namespace

void LineCursor::look_ahead(std::size_t to) {
    to = std::min(to, end_);
    while (scanned_ < to) {
        const std::size_t from = scanned_;
        const std::size_t step = std::min(LOOK_BLOCK, to - from);
        scanned_ += step;
        if (!holds_zero_or_ctrl_z(bytes_ + from, step)) continue;
        if (const void* ctrl_z = std::memchr(bytes_ + from, CTRL_Z, step)) {
            end_ = static_cast<std::size_t>(static_cast<const char*>(ctrl_z) - bytes_);
            scanned_ = to = end_;
        }
        if (zero_ == NO_ZERO)
            if (const void* zero = std::memchr(bytes_ + from, '\0', scanned_ - from))
                zero_ = static_cast<std::size_t>(static_cast<const char*>(zero) - bytes_);
    }
}

// Finds the first zero byte from `from` on in what has been looked over.
void LineCursor::find_zero(std::size_t from) {
    zero_ = NO_ZERO;
    if (from >= scanned_) return;
    if (const void* zero = std::memchr(bytes_ + from, '\0', scanned_ - from))
        zero_ = static_cast<std::size_t>(static_cast<const char*>(zero) - bytes_);
}
