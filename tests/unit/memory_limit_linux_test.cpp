// The walls of the control groups found in a made-up hierarchy of the
// kernel's files, and the room below them by the groups' use; Linux's files,
// read where the system has control groups.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/memory_limit.h"
#include "support/test_support.h"

namespace {

constexpr std::uint64_t MIB = 1 << 20;

// A mount that holds no hierarchy, as /proc/self/mountinfo lists one.
const std::string ROOT_FS = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";

// A made-up hierarchy in a scratch folder, mounted (as far as the fixture
// mountinfo says) at <scratch>/cg.
struct FakeHierarchy {
    ScratchDir dir;
    std::string top = dir.file("cg");

    std::string mountinfo(CgroupVersion version) const {
        return ROOT_FS + "36 32 0:33 / " + top +
               (version == CgroupVersion::V1 ? " rw - cgroup cgroup rw,memory\n"
                                             : " rw - cgroup2 cgroup2 rw\n");
    }
    // Writes `text` to `file` of group `group` ("" for the top).
    void put(const std::string& group, const std::string& file, const std::string& text) const {
        std::filesystem::create_directories(top + group);
        write_file(top + group + "/" + file, text);
    }
    // A folder in place of the file: it cannot be read, even by root.
    void unreadable(const std::string& group, const std::string& file) const {
        std::filesystem::create_directories(top + group + "/" + file);
    }
};

std::vector<std::string> stat_files(const std::vector<MemoryWall>& walls) {
    std::vector<std::string> files;
    for (const MemoryWall& wall : walls)
        files.push_back(wall.stat_file);
    return files;
}

TEST(Walls, V1GroupAndAncestorsUpToTheMountPoint) {
    FakeHierarchy h;
    const std::string unlimited = "9223372036854771712\n";
    h.put("", "memory.limit_in_bytes", unlimited);
    h.put("/job", "memory.limit_in_bytes", std::to_string(300 * MIB));
    h.put("/job", "memory.stat", "total_rss " + std::to_string(250 * MIB) + "\n");
    h.put("/job/step", "memory.limit_in_bytes", std::to_string(200 * MIB));
    h.put("/job/step", "memory.memsw.limit_in_bytes", std::to_string(200 * MIB));
    h.put("/job/step", "memory.stat",
          "cache 900000000\nrss 1\nhierarchical_memory_limit 314572800\ntotal_cache 900000000\n"
          "total_rss " +
              std::to_string(20 * MIB) + "\n");
    h.put("/job/step/task", "memory.limit_in_bytes", unlimited);
    h.put("/job/step/task", "memory.stat", "total_rss 0\n");

    const std::vector<MemoryWall> walls =
        find_memory_walls("4:memory:/job/step/task\n", h.mountinfo(CgroupVersion::V1), 0);
    EXPECT_EQ(stat_files(walls), (std::vector<std::string>{h.top + "/job/step/memory.stat",
                                                           h.top + "/job/memory.stat"}));
    ASSERT_EQ(walls.size(), 2u);
    EXPECT_EQ(walls[0].bytes, 200 * MIB);
    EXPECT_FALSE(walls[0].with_swap);
    // The step has 180 MiB free, but its parent only 50 MiB beside the
    // process's siblings: the smaller headroom decides.
    const std::uint64_t parent_room = 50 * MIB - memory_margin(300 * MIB);
    EXPECT_EQ(room_below_walls(walls), parent_room);

    // The parent's use cannot be read any more: its wall is passed over.
    std::filesystem::remove(h.top + "/job/memory.stat");
    h.unreadable("/job", "memory.stat");
    EXPECT_EQ(room_below_walls(walls), 180 * MIB - memory_margin(200 * MIB));
}

TEST(Walls, V1LimitsAboveTheMountAndSwap) {
    FakeHierarchy h;
    // The container's own group shows no limit; the kernel names the limit
    // of a group above what is mounted.
    h.put("", "memory.limit_in_bytes", "9223372036854771712\n");
    h.put("", "memory.memsw.limit_in_bytes", "9223372036854771712\n");
    h.put("", "memory.stat",
          "rss 5\nhierarchical_memory_limit 104857600\n"
          "hierarchical_memsw_limit 9223372036854771712\n");
    std::vector<MemoryWall> walls =
        find_memory_walls("4:memory:/\n", h.mountinfo(CgroupVersion::V1), 0);
    ASSERT_EQ(walls.size(), 1u);
    EXPECT_EQ(walls[0].bytes, 100 * MIB);

    // With 50 MiB of swap on the machine the group may hold that much more.
    walls = find_memory_walls("4:memory:/\n", h.mountinfo(CgroupVersion::V1), 50 * MIB);
    ASSERT_EQ(walls.size(), 1u);
    EXPECT_EQ(walls[0].bytes, 150 * MIB);
    EXPECT_TRUE(walls[0].with_swap);

    // memsw caps memory and swap together.
    h.put("", "memory.memsw.limit_in_bytes", std::to_string(120 * MIB));
    walls = find_memory_walls("4:memory:/\n", h.mountinfo(CgroupVersion::V1), 50 * MIB);
    ASSERT_EQ(walls.size(), 1u);
    EXPECT_EQ(walls[0].bytes, 120 * MIB);

    // Only memory and swap together are limited, somewhere above.
    h.put("", "memory.memsw.limit_in_bytes", "9223372036854771712\n");
    h.put("", "memory.stat",
          "rss 5\nhierarchical_memory_limit 9223372036854771712\n"
          "hierarchical_memsw_limit 125829120\n");
    walls = find_memory_walls("4:memory:/\n", h.mountinfo(CgroupVersion::V1), 50 * MIB);
    ASSERT_EQ(walls.size(), 1u);
    EXPECT_EQ(walls[0].bytes, 120 * MIB);
    EXPECT_TRUE(walls[0].with_swap);
    // Without swap on the machine, that limit is a memory limit.
    walls = find_memory_walls("4:memory:/\n", h.mountinfo(CgroupVersion::V1), 0);
    ASSERT_EQ(walls.size(), 1u);
    EXPECT_EQ(walls[0].bytes, 120 * MIB);

    // The kernel names no limit on the group or above it: the limit files
    // of the groups are not looked at.
    h.put("", "memory.stat",
          "rss 5\nhierarchical_memory_limit 9223372036854771712\n"
          "hierarchical_memsw_limit 9223372036854771712\n");
    EXPECT_TRUE(find_memory_walls("4:memory:/\n", h.mountinfo(CgroupVersion::V1), 0).empty());
}

TEST(Walls, V2MaxSwapAndUnreadableFiles) {
    FakeHierarchy h;
    h.put("/svc", "memory.max", "max\n");
    h.put("/svc/a", "memory.max", std::to_string(64 * MIB));
    h.put("/svc/a", "memory.swap.max", std::to_string(16 * MIB));
    h.put("/svc/a", "memory.stat", "anon " + std::to_string(10 * MIB) + "\nfile 1\nshmem 0\n");
    h.put("/svc/a", "memory.swap.current", std::to_string(6 * MIB) + "\n");
    h.unreadable("/svc/a/b", "memory.max");
    const std::string cgroup = "1:cpuset:/\n0::/svc/a/b\n";

    std::vector<MemoryWall> walls = find_memory_walls(cgroup, h.mountinfo(CgroupVersion::V2), 0);
    ASSERT_EQ(walls.size(), 1u);
    EXPECT_EQ(walls[0].stat_file, h.top + "/svc/a/memory.stat");
    EXPECT_EQ(walls[0].bytes, 64 * MIB);
    EXPECT_FALSE(walls[0].with_swap);
    const std::uint64_t room = 54 * MIB - memory_margin(64 * MIB);
    EXPECT_EQ(room_below_walls(walls), room);

    // Swap on the machine, of which the group may use 16 MiB and uses 6.
    walls = find_memory_walls(cgroup, h.mountinfo(CgroupVersion::V2), 1024 * MIB);
    ASSERT_EQ(walls.size(), 1u);
    EXPECT_EQ(walls[0].bytes, 80 * MIB);
    const std::uint64_t swap_room = 64 * MIB - memory_margin(80 * MIB);
    EXPECT_EQ(room_below_walls(walls), swap_room);

    // Nothing found where the files cannot be read at all.
    EXPECT_TRUE(find_memory_walls(cgroup, "", 0).empty());
    EXPECT_TRUE(find_memory_walls("", h.mountinfo(CgroupVersion::V2), 0).empty());
    EXPECT_EQ(room_below_walls({}), NO_LIMIT);
}

}  // namespace
