// How many processors the process may use, which sets how many threads the
// tool spreads its work over.
#pragma once

#include <optional>
#include <string_view>

// The most threads the tool takes where nobody says how many: the work is
// bound by memory bandwidth, which eight to sixteen cores already fill, and
// every thread adds the buffers it keeps in flight; more would add memory
// and contention without speed.
inline constexpr int MOST_THREADS_BY_DEFAULT = 16;
// The most threads a user may ask for: past it a count is surely a mistake,
// and each thread still costs its buffers.
inline constexpr int MOST_THREADS = 256;

// The processors that a cgroup v2 cpu.max file allows ("150000 100000": 2,
// its quota over its period, rounded up); none for "max" (no quota) or text
// that is no quota.
std::optional<int> processors_of_cpu_max(std::string_view text);
// The same from cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us; none for
// the quota -1 (no quota).
std::optional<int> processors_of_cfs_quota(std::string_view quota, std::string_view period);

// Reads files: the processors this process may use: those of its affinity
// mask, fewer where a control group (its own or an ancestor) sets a CPU
// quota, at most MOST_THREADS_BY_DEFAULT, at least 1.
int usable_processors();
