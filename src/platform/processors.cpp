/*
 * Turns cgroup CPU quota files into a thread count: the text is trimmed, split into quota and
 * period, parsed as whole numbers, and the quota is divided by the period, rounded up and capped
 * at MOST_THREADS.
 */
#include "platform/processors.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace {

std::string_view trimmed(std::string_view text) {
    // Kernel files end in a newline, and anything left there would stop from_chars early and fail
    // the number.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    return text;
}

std::optional<std::int64_t> parse_number(std::string_view text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // A partial parse, such as "max", or a value beyond int64 counts as no number.
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// A quota of `quota` microseconds of CPU time in every `period`: whole
// processors, rounded up, so that a quota of 1.5 still gets two threads.
std::optional<int> processors_of_quota(std::int64_t quota, std::int64_t period) {
    // The v1 quota -1, meaning no quota, ends here.
    if (quota <= 0 || period <= 0) return std::nullopt;
    // 150000 over 100000 gives 1 plus a remainder, so 2; 200000 over 100000 gives exactly 2.
    const std::int64_t whole = quota / period + (quota % period != 0 ? 1 : 0);
    return static_cast<int>(std::min<std::int64_t>(whole, MOST_THREADS));
}

}  // namespace

std::optional<int> processors_of_cpu_max(std::string_view text) {
    text = trimmed(text);
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::optional<std::int64_t> quota = parse_number(text.substr(0, space));
    const std::optional<std::int64_t> period = parse_number(text.substr(space + 1));
    if (!quota || !period) return std::nullopt;
    return processors_of_quota(*quota, *period);
}

std::optional<int> processors_of_cfs_quota(std::string_view quota, std::string_view period) {
    const std::optional<std::int64_t> q = parse_number(trimmed(quota));
    const std::optional<std::int64_t> p = parse_number(trimmed(period));
    if (!q || !p) return std::nullopt;
    return processors_of_quota(*q, *p);
}
