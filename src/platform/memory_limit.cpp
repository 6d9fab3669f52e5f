#include "platform/memory_limit.h"

#include <algorithm>
#include <charconv>
#include <cstddef>

namespace {

// A limit this large is the kernel's way of writing "unlimited"; no machine
// has 4 EiB of memory.
constexpr std::uint64_t UNLIMITED_FROM = std::uint64_t{1} << 62;

constexpr std::uint64_t MIB = std::uint64_t{1} << 20;
// The tool's own heap, stack, buffers and resident code: under 3 MiB at the
// peak of a small run.
constexpr std::uint64_t FIXED_MARGIN = 4 * MIB;
// 1/16 of the wall, for what grows with the memory held: page tables (1/512
// of the memory they map), the kernel's own objects, the caller's
// bookkeeping beside its blocks (a fraction of a percent), and the page
// cache that the kernel cannot give back at once: the pages of the mapped
// input that the threads are reading, and the process's code, which it would
// read again at once. A run on 8 threads in a 512 MiB group was killed with
// 34 MB (1/16) still free of anonymous memory, so 1/32 was too little.
constexpr std::uint64_t MARGIN_SHARE = 16;
// At a small wall 1/16 is less than a disk output keeps in the page cache
// before the disk has it: up to its writer's pacing lag and step, and one
// write beside them. Dirty pages count as used at each reading, but the
// writer asks nothing between readings, so the margin must hold what it
// dirties meanwhile, or the kernel kills the run as it writes (8 to 10 MiB
// groups: 9 runs of 58 killed with a margin of 1/16 alone).
constexpr std::uint64_t DISK_OUTPUT_FLOOR = 2 * MIB;

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

std::uint64_t as_limit(std::uint64_t bytes) {
    return bytes >= UNLIMITED_FROM ? NO_LIMIT : bytes;
}

// The first line of `text`, and `text` moved past it.
std::string_view next_line(std::string_view& text) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

// The first field of `line` up to `separator`, and `line` moved past it.
std::string_view next_field(std::string_view& line, char separator) {
    const std::size_t end = line.find(separator);
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end + 1);
    return field;
}

bool list_has(std::string_view list, std::string_view item) {
    while (!list.empty())
        if (next_field(list, ',') == item) return true;
    return false;
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// mountinfo writes a space, tab, line feed or backslash in a path as a
// backslash and three octal digits.
std::string unescape_path(std::string_view escaped) {
    std::string path;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const std::string_view digits = escaped.substr(i + 1, 3);
        if (escaped[i] == '\\' && digits.size() == 3 &&
            std::all_of(digits.begin(), digits.end(),
                        [](char c) { return c >= '0' && c <= '7'; })) {
            path += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 +
                                      (digits[2] - '0'));
            i += 3;
        } else {
            path += escaped[i];
        }
    }
    return path;
}

// The part of `path` below `root`, "" for the root itself; none when `path`
// is not `root` or a group under it.
std::optional<std::string_view> below_root(std::string_view path, std::string_view root) {
    if (root == "/") return path == "/" ? std::string_view() : path;
    if (!path.starts_with(root)) return std::nullopt;
    const std::string_view rest = path.substr(root.size());
    if (!rest.empty() && rest.front() != '/') return std::nullopt;
    return rest;
}

// A group outside the process's view of the hierarchy shows as "/../..".
bool climbs_out(std::string_view path) {
    while (!path.empty())
        if (next_field(path, '/') == "..") return true;
    return false;
}

struct Mount {
    std::string root;
    std::string mount_point;
};

// A mountinfo line: "id parent dev root mount-point options [tags...] -
// fstype source super-options". The mount when it holds the hierarchy of
// `version`.
std::optional<Mount> cgroup_mount(std::string_view line, CgroupVersion version,
                                  std::string_view controller) {
    std::string_view fields[5];
    for (std::string_view& field : fields)
        field = next_field(line, ' ');
    while (!line.empty() && next_field(line, ' ') != "-") {
    }
    const std::string_view type = next_field(line, ' ');
    next_field(line, ' ');  // the source
    const std::string_view options = next_field(line, ' ');
    const bool holds = version == CgroupVersion::V2
                           ? type == "cgroup2"
                           : type == "cgroup" && list_has(options, controller);
    if (!holds || fields[3].empty() || fields[4].empty()) return std::nullopt;
    return Mount{unescape_path(fields[3]), unescape_path(fields[4])};
}

std::optional<std::uint64_t> first_value(std::string_view stat, std::string_view key,
                                         std::string_view other_key) {
    const std::optional<std::uint64_t> value = stat_value(stat, key);
    return value ? value : stat_value(stat, other_key);
}

}  // namespace

std::optional<std::string_view> find_cgroup_path(std::string_view proc_cgroup,
                                                 CgroupVersion version,
                                                 std::string_view controller) {
    while (!proc_cgroup.empty()) {
        std::string_view line = next_line(proc_cgroup);
        const std::string_view id = next_field(line, ':');
        const std::string_view controllers = next_field(line, ':');
        // The rest is the path, which may hold colons itself.
        const bool wanted = version == CgroupVersion::V2 ? id == "0" && controllers.empty()
                                                         : list_has(controllers, controller);
        if (wanted && line.starts_with('/')) return line;
    }
    return std::nullopt;
}

std::optional<CgroupFolder> find_group_folder(std::string_view mountinfo, CgroupVersion version,
                                              std::string_view group_path,
                                              std::string_view controller) {
    if (!group_path.starts_with('/') || climbs_out(group_path)) return std::nullopt;
    std::optional<CgroupFolder> found;
    std::size_t found_root = 0;
    while (!mountinfo.empty()) {
        const std::optional<Mount> mount = cgroup_mount(next_line(mountinfo), version, controller);
        if (!mount) continue;
        const std::optional<std::string_view> rest = below_root(group_path, mount->root);
        // Of several mounts that show the group, the one nearest to it.
        if (!rest || (found && mount->root.size() <= found_root)) continue;
        std::string top = mount->mount_point;
        if (top.size() > 1 && top.back() == '/') top.pop_back();
        found = CgroupFolder{(top == "/" && !rest->empty() ? "" : top) + std::string(*rest), top};
        found_root = mount->root.size();
    }
    return found;
}

std::optional<std::string_view> parent_folder(std::string_view folder,
                                              std::string_view mount_point) {
    if (folder.size() <= mount_point.size() || !folder.starts_with(mount_point))
        return std::nullopt;
    const std::size_t slash = folder.rfind('/');
    if (slash < mount_point.size()) return mount_point;
    return folder.substr(0, slash);
}

std::optional<std::uint64_t> parse_limit(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    if (text == "max") return NO_LIMIT;
    const std::optional<std::uint64_t> bytes = parse_number(text);
    if (!bytes) return std::nullopt;
    return as_limit(*bytes);
}

std::optional<std::uint64_t> stat_value(std::string_view stat, std::string_view key) {
    while (!stat.empty()) {
        std::string_view line = next_line(stat);
        if (next_field(line, ' ') == key) return parse_number(line);
    }
    return std::nullopt;
}

std::uint64_t swap_total(std::string_view meminfo) {
    while (!meminfo.empty()) {
        std::string_view line = next_line(meminfo);
        if (next_field(line, ':') != "SwapTotal") continue;
        while (line.starts_with(' '))
            line.remove_prefix(1);
        const std::optional<std::uint64_t> kib = parse_number(next_field(line, ' '));
        if (!kib || line != "kB" || *kib > UINT64_MAX / 1024) return 0;
        return *kib * 1024;
    }
    return 0;
}

std::optional<std::uint64_t> wall_headroom(const MemoryWall& wall, std::string_view stat,
                                           std::uint64_t swap_used) {
    std::optional<std::uint64_t> anon, shmem, dirty, writeback;
    if (wall.version == CgroupVersion::V1) {
        // The group with its child groups; older kernels give only the group.
        anon = first_value(stat, "total_rss", "rss");
        shmem = first_value(stat, "total_shmem", "shmem");
        swap_used = first_value(stat, "total_swap", "swap").value_or(0);
        dirty = first_value(stat, "total_dirty", "dirty");
        writeback = first_value(stat, "total_writeback", "writeback");
    } else {
        anon = stat_value(stat, "anon");
        shmem = stat_value(stat, "shmem");
        dirty = stat_value(stat, "file_dirty");
        writeback = stat_value(stat, "file_writeback");
    }
    if (!anon) return std::nullopt;
    std::uint64_t used = add_saturating(*anon, shmem.value_or(0));
    // Page cache not yet written can be given back only once the disk has
    // it, too late for a charge that waits on it.
    used = add_saturating(used, add_saturating(dirty.value_or(0), writeback.value_or(0)));
    if (wall.with_swap) used = add_saturating(used, swap_used);
    return wall.bytes > used ? wall.bytes - used : 0;
}

std::uint64_t disk_output_room(std::uint64_t wall_bytes) {
    return std::max(wall_bytes / MARGIN_SHARE, DISK_OUTPUT_FLOOR);
}

std::uint64_t memory_margin(std::uint64_t wall_bytes) {
    return FIXED_MARGIN + disk_output_room(wall_bytes);
}

std::uint64_t room_below(std::uint64_t headroom, std::uint64_t wall_bytes) {
    const std::uint64_t margin = memory_margin(wall_bytes);
    return headroom > margin ? headroom - margin : 0;
}

namespace {

std::optional<std::uint64_t> read_limit(const std::string& path) {
    const std::optional<std::string> text = read_kernel_file(path);
    return text ? parse_limit(*text) : std::nullopt;
}

// The limits that the kernel gives in a v1 group's memory.stat: the smallest
// of the group's and all its ancestors', mounted or not.
struct HierarchyLimits {
    std::uint64_t memory = NO_LIMIT;
    std::uint64_t with_swap = NO_LIMIT;
    bool given = false;
};

HierarchyLimits hierarchy_limits(std::string_view stat) {
    const std::optional<std::uint64_t> memory = stat_value(stat, "hierarchical_memory_limit");
    const std::optional<std::uint64_t> with_swap = stat_value(stat, "hierarchical_memsw_limit");
    return {as_limit(memory.value_or(NO_LIMIT)), as_limit(with_swap.value_or(NO_LIMIT)),
            memory.has_value()};
}

// The wall of the v1 group in `folder`: its memory limit plus the machine's
// swap, capped by memsw (memory and swap together). Where the machine has
// swap, swapped-out memory counts against the wall. `above` caps the
// process's own group with the limits of groups above what is mounted.
std::optional<MemoryWall> v1_wall(const std::string& folder, const HierarchyLimits& above,
                                  std::uint64_t swap_bytes) {
    const std::optional<std::uint64_t> own = read_limit(folder + "/memory.limit_in_bytes");
    if (!own) return std::nullopt;
    const std::uint64_t memory = std::min(*own, above.memory);
    const std::uint64_t with_swap = std::min(
        above.with_swap, read_limit(folder + "/memory.memsw.limit_in_bytes").value_or(NO_LIMIT));
    const std::uint64_t bytes = std::min(with_swap, add_saturating(memory, swap_bytes));
    if (bytes == NO_LIMIT) return std::nullopt;
    return MemoryWall{CgroupVersion::V1, bytes, swap_bytes > 0, folder + "/memory.stat", ""};
}

// The wall of the v2 group in `folder`: memory.max, plus the swap the group
// may use (memory.swap.max, or all of it where swap is not limited).
std::optional<MemoryWall> v2_wall(const std::string& folder, std::uint64_t swap_bytes) {
    const std::optional<std::uint64_t> memory = read_limit(folder + "/memory.max");
    if (!memory || *memory == NO_LIMIT) return std::nullopt;
    const std::uint64_t swap =
        std::min(swap_bytes, read_limit(folder + "/memory.swap.max").value_or(NO_LIMIT));
    return MemoryWall{CgroupVersion::V2, add_saturating(*memory, swap), swap > 0,
                      folder + "/memory.stat", folder + "/memory.swap.current"};
}

}  // namespace

std::vector<MemoryWall> find_memory_walls(std::string_view proc_cgroup, std::string_view mountinfo,
                                          std::uint64_t swap_bytes) {
    std::vector<MemoryWall> walls;
    for (const CgroupVersion version : {CgroupVersion::V1, CgroupVersion::V2}) {
        const std::optional<std::string_view> path = find_cgroup_path(proc_cgroup, version);
        const std::optional<CgroupFolder> group =
            path ? find_group_folder(mountinfo, version, *path) : std::nullopt;
        if (!group) continue;
        HierarchyLimits above;
        if (version == CgroupVersion::V1) {
            above = hierarchy_limits(read_kernel_file(group->folder + "/memory.stat").value_or(""));
            // No limit on the group or any group above: nothing to walk.
            if (above.given && above.memory == NO_LIMIT && above.with_swap == NO_LIMIT) break;
        }
        // A container's limit often sits on a group above the process's own.
        std::optional<std::string_view> folder = group->folder;
        for (; folder; folder = parent_folder(*folder, group->mount_point)) {
            const std::string level(*folder);
            const std::optional<MemoryWall> wall = version == CgroupVersion::V1
                                                       ? v1_wall(level, above, swap_bytes)
                                                       : v2_wall(level, swap_bytes);
            if (wall) walls.push_back(*wall);
            above = HierarchyLimits();
        }
        // The memory controller belongs to one hierarchy only.
        break;
    }
    return walls;
}

std::uint64_t room_below_walls(const std::vector<MemoryWall>& walls) {
    std::uint64_t room = NO_LIMIT;
    for (const MemoryWall& wall : walls) {
        const std::optional<std::string> stat = read_kernel_file(wall.stat_file);
        if (!stat) continue;
        std::uint64_t swap_used = 0;
        if (wall.with_swap && wall.version == CgroupVersion::V2)
            swap_used = read_limit(wall.swap_file).value_or(0);
        const std::optional<std::uint64_t> headroom = wall_headroom(wall, *stat, swap_used);
        if (headroom) room = std::min(room, room_below(*headroom, wall.bytes));
    }
    return room;
}
