// The memory limit of the control group the process runs in. Inside a
// memory-limited group the allocator never refuses: the kernel kills the
// process once the group's pages pass the limit. Knowing the limit lets the
// tool refuse first, with its own message.
//
// The pure functions here read the text of the kernel's files; the few that
// read files are marked so. MemoryGuard (platform/memory_guard.h) puts them
// together for the process itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class CgroupVersion { V1, V2 };

// Bytes that mean "no limit": "max", or a number no machine has (cgroup v1
// writes its unlimited value as a number close to 2^63).
inline constexpr std::uint64_t NO_LIMIT = UINT64_MAX;

// The process's group in the hierarchy that holds `controller` (by default
// the memory controller), from the text of /proc/self/cgroup: the v1 line
// whose controller list names it, or the v2 line "0::". None when there is no
// such line.
std::optional<std::string_view> find_cgroup_path(std::string_view proc_cgroup,
                                                 CgroupVersion version,
                                                 std::string_view controller = "memory");

// Where a group lives in the file system.
struct CgroupFolder {
    std::string folder;       // the group's own folder
    std::string mount_point;  // the top of the mounted hierarchy, an ancestor or the folder
};

// The folder of group `group_path`, from the text of /proc/self/mountinfo:
// under the mount of the hierarchy (v1: a "cgroup" mount with `controller`
// among its options; v2: a "cgroup2" mount) whose root holds the group. None
// when no mount shows the group (a mount of a different part of the
// hierarchy, or none at all).
std::optional<CgroupFolder> find_group_folder(std::string_view mountinfo, CgroupVersion version,
                                              std::string_view group_path,
                                              std::string_view controller = "memory");

// The folder one level up from `folder`; none at `mount_point`, where the
// visible hierarchy ends.
std::optional<std::string_view> parent_folder(std::string_view folder,
                                              std::string_view mount_point);

// The bytes that a limit file (memory.max, memory.limit_in_bytes, ...) holds:
// NO_LIMIT for "max" or an unlimited number; none for text that is no limit.
std::optional<std::uint64_t> parse_limit(std::string_view text);

// The number on the line "`key` <number>" of a memory.stat file; none when
// the key is missing.
std::optional<std::uint64_t> stat_value(std::string_view stat, std::string_view key);

// The machine's swap space in bytes, from the text of /proc/meminfo; 0 when
// it is not given.
std::uint64_t swap_total(std::string_view meminfo);

// One group whose limit applies to the process: its own or an ancestor.
struct MemoryWall {
    CgroupVersion version;
    std::uint64_t bytes;    // what the group may hold: memory, plus swap where it may swap
    bool with_swap;         // swapped-out memory counts against `bytes`
    std::string stat_file;  // the group's memory.stat
    std::string swap_file;  // v2 with swap: memory.swap.current, the swap in use
};

// The headroom below a wall: its bytes less the group's memory that cannot be
// reclaimed without swap (anonymous and shared memory, and swap in use where
// the wall counts it, and page cache not yet written back), from the text of
// its memory.stat. Other page cache does not count: the kernel drops it
// before it kills. `swap_used` is v2's
// memory.swap.current; v1 gives its swap in the stat. None when the text
// lacks the group's anonymous memory.
std::optional<std::uint64_t> wall_headroom(const MemoryWall& wall, std::string_view stat,
                                           std::uint64_t swap_used);

// The part of the margin below a wall of `wall_bytes` kept for page cache:
// the kernel's charges that grow with the memory held (page tables), room to
// reclaim page cache in, and a disk output's pages not yet written, which
// its writer keeps within this (Writeback). A share of the wall, and never
// less than a disk output dirties between two readings of the use.
std::uint64_t disk_output_room(std::uint64_t wall_bytes);

// What a process needs beside the memory it asks about, under a wall of
// `wall_bytes`: a fixed part for its heap, stack and the code pages it keeps
// resident, and disk_output_room.
std::uint64_t memory_margin(std::uint64_t wall_bytes);

// What may still be made present with `headroom` left below a wall of
// `wall_bytes`: the headroom less the margin, 0 when the margin is not left.
std::uint64_t room_below(std::uint64_t headroom, std::uint64_t wall_bytes);

// Reads a file: the whole of a small file of the kernel's (a limit, a stat);
// none when it cannot be read, or the system has no such files.
std::optional<std::string> read_kernel_file(const std::string& path);

// Reads files: the walls of the group named in `proc_cgroup` (the text of
// /proc/self/cgroup) under the mounts in `mountinfo`, the group's own first,
// then each ancestor up to the top of the mounted hierarchy; groups without a
// limit and limit files that cannot be read give no wall. `swap_bytes` is the
// machine's swap space.
std::vector<MemoryWall> find_memory_walls(std::string_view proc_cgroup, std::string_view mountinfo,
                                          std::uint64_t swap_bytes);

// Reads files: the smallest room below `walls`, by the groups' use now;
// NO_LIMIT when no wall's use can be read.
std::uint64_t room_below_walls(const std::vector<MemoryWall>& walls);

// Reads files: the walls of this process's groups, from the kernel's own
// files (/proc); none where they cannot be read or the system has no control
// groups.
std::vector<MemoryWall> process_walls() noexcept;

// Whether what is written to `fd` stays in memory (tmpfs, ramfs), where it
// counts against the limit as the process's own memory does.
bool memory_backed(int fd);
