// Finding the control group's memory limit from the kernel's files, and the
// headroom below it.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory.h"
#include "platform/memory_guard.h"
#include "platform/memory_limit.h"

namespace {

constexpr std::uint64_t MIB = 1 << 20;

// A machine with the memory controller on cgroup v1 and a v2 hierarchy beside it.
constexpr const char* HYBRID_CGROUP =
    "9:name=systemd:/user.slice\n"
    "4:cpu,memory:/process_api/b378\n"
    "1:cpuset:/\n"
    "0::/user.slice/session-2.scope\n";

TEST(CgroupPath, TheLineOfTheMemoryHierarchy) {
    const struct {
        const char* text;
        CgroupVersion version;
        std::optional<std::string_view> path;
    } cases[] = {
        {HYBRID_CGROUP, CgroupVersion::V1, "/process_api/b378"},
        {HYBRID_CGROUP, CgroupVersion::V2, "/user.slice/session-2.scope"},
        {"4:memory:/a\n", CgroupVersion::V1, "/a"},
        // "memory" must be a controller of its own, not part of a name.
        {"7:name=memory2:/x\n3:memoryx:/y\n", CgroupVersion::V1, std::nullopt},
        {"0::/\n", CgroupVersion::V2, "/"},
        {"0::/\n", CgroupVersion::V1, std::nullopt},
        // Only the group path follows the second colon; it may hold colons.
        {"0::/a:b/c", CgroupVersion::V2, "/a:b/c"},
        // A v1 line with no controllers is not the v2 line.
        {"5::/x\n", CgroupVersion::V2, std::nullopt},
        {"", CgroupVersion::V2, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_cgroup_path(c.text, c.version), c.path) << c.text;
}

// Mount lines as /proc/self/mountinfo gives them.
const std::string V1_MEMORY =
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";
const std::string V1_CPU = "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n";
const std::string V2 =
    "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime shared:9 - cgroup2 cgroup2 rw\n";
const std::string ROOT_FS = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";

TEST(GroupFolder, UnderTheMountThatShowsTheGroup) {
    const struct {
        std::string mountinfo;
        CgroupVersion version;
        const char* path;
        std::optional<std::string> folder;
        const char* mount_point;
    } cases[] = {
        {ROOT_FS + V1_CPU + V1_MEMORY + V2, CgroupVersion::V1, "/process_api/b378",
         "/sys/fs/cgroup/memory/process_api/b378", "/sys/fs/cgroup/memory"},
        {ROOT_FS + V1_CPU + V1_MEMORY + V2, CgroupVersion::V2, "/user.slice",
         "/sys/fs/cgroup/unified/user.slice", "/sys/fs/cgroup/unified"},
        // The root group is the mount point itself.
        {V2, CgroupVersion::V2, "/", "/sys/fs/cgroup/unified", "/sys/fs/cgroup/unified"},
        // No mount of the memory hierarchy.
        {ROOT_FS + V1_CPU, CgroupVersion::V1, "/a", std::nullopt, ""},
        {V1_MEMORY, CgroupVersion::V2, "/a", std::nullopt, ""},
        // A container sees its own group mounted as the top.
        {"50 40 0:33 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n",
         CgroupVersion::V1, "/docker/abc/job", "/sys/fs/cgroup/memory/job",
         "/sys/fs/cgroup/memory"},
        {"50 40 0:33 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n",
         CgroupVersion::V1, "/docker/abc", "/sys/fs/cgroup/memory", "/sys/fs/cgroup/memory"},
        // The mount shows another group, whose name merely starts the same.
        {"50 40 0:33 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n",
         CgroupVersion::V1, "/docker/abcd", std::nullopt, ""},
        // Of two mounts that show the group, the nearer one.
        {V2 + "60 40 0:39 /job /mnt/job\\040cg rw - cgroup2 cgroup2 rw\n", CgroupVersion::V2,
         "/job/step", "/mnt/job cg/step", "/mnt/job cg"},
        // A group outside the process's view.
        {V2, CgroupVersion::V2, "/../../other", std::nullopt, ""},
        // Mounted at the file system's root, as some containers do.
        {"42 1 0:39 / / rw - cgroup2 cgroup2 rw\n", CgroupVersion::V2, "/a", "/a", "/"},
    };
    for (const auto& c : cases) {
        const std::optional<CgroupFolder> found = find_group_folder(c.mountinfo, c.version, c.path);
        ASSERT_EQ(found.has_value(), c.folder.has_value()) << c.path;
        if (!found) continue;
        EXPECT_EQ(found->folder, *c.folder);
        EXPECT_EQ(found->mount_point, c.mount_point);
    }
}

TEST(GroupFolder, AncestorsEndAtTheMountPoint) {
    const struct {
        const char* folder;
        const char* mount_point;
        std::vector<std::string> chain;
    } cases[] = {
        {"/cg/a/b/c", "/cg", {"/cg/a/b/c", "/cg/a/b", "/cg/a", "/cg"}},
        {"/cg", "/cg", {"/cg"}},
        {"/a/b", "/", {"/a/b", "/a", "/"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> chain;
        for (std::optional<std::string_view> f = c.folder; f; f = parent_folder(*f, c.mount_point))
            chain.emplace_back(*f);
        EXPECT_EQ(chain, c.chain) << c.folder;
    }
}

TEST(LimitFile, NumbersMaxAndNonsense) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> bytes;
    } cases[] = {
        {"104857600\n", 104857600},
        {"max\n", NO_LIMIT},
        // What cgroup v1 shows for "no limit" on 4 KiB and 64 KiB pages.
        {"9223372036854771712\n", NO_LIMIT},
        {"9223372036854710272\n", NO_LIMIT},
        {"0\n", 0},
        {"", std::nullopt},
        {"-1\n", std::nullopt},
        {"12 kB\n", std::nullopt},
        {"99999999999999999999999\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_limit(c.text), c.bytes) << c.text;
}

TEST(StatFile, AKeyIsAWholeWord) {
    const std::string stat = "rss_huge 7\ntotal_rss 30\nrss 20\nanon 5\nfile 9\nbroken x1\n";
    EXPECT_EQ(stat_value(stat, "rss"), 20u);
    EXPECT_EQ(stat_value(stat, "total_rss"), 30u);
    EXPECT_EQ(stat_value(stat, "anon"), 5u);
    EXPECT_EQ(stat_value(stat, "swap"), std::nullopt);
    EXPECT_EQ(stat_value(stat, "broken"), std::nullopt);
    EXPECT_EQ(stat_value("", "rss"), std::nullopt);
}

TEST(Meminfo, SwapTotalInBytes) {
    EXPECT_EQ(swap_total("MemTotal:  24000000 kB\nSwapCached:  0 kB\nSwapTotal:     2048 kB\n"),
              2048u * 1024);
    EXPECT_EQ(swap_total("SwapTotal:        0 kB\n"), 0u);
    EXPECT_EQ(swap_total("MemTotal:  24000000 kB\n"), 0u);
}

TEST(Headroom, NonReclaimableUseBelowTheWall) {
    const MemoryWall v1{CgroupVersion::V1, 100 * MIB, false, "", ""};
    const MemoryWall v1_swap{CgroupVersion::V1, 100 * MIB, true, "", ""};
    const MemoryWall v2{CgroupVersion::V2, 100 * MIB, false, "", ""};
    const MemoryWall v2_swap{CgroupVersion::V2, 100 * MIB, true, "", ""};
    const std::string v1_stat =
        "cache 50000000\nrss 1000\nshmem 100\nswap 7\ntotal_cache 60000000\n"
        "total_rss 30000000\ntotal_shmem 2000000\ntotal_swap 5000000\n";
    const std::string v2_stat = "anon 30000000\nfile 60000000\nshmem 2000000\n";
    const struct {
        const char* what;
        const MemoryWall& wall;
        std::string stat;
        std::uint64_t swap_used;
        std::optional<std::uint64_t> headroom;
    } cases[] = {
        // Page cache does not count; the group's child groups do.
        {"v1", v1, v1_stat, 0, 100 * MIB - 32000000},
        {"v1 with swap", v1_swap, v1_stat, 0, 100 * MIB - 37000000},
        {"v1 without totals", v1, "cache 5\nrss 1000\nshmem 100\n", 0, 100 * MIB - 1100},
        {"v2", v2, v2_stat, 4000000, 100 * MIB - 32000000},
        {"v2 with swap", v2_swap, v2_stat, 4000000, 100 * MIB - 36000000},
        // Page cache not yet written back counts: it cannot be dropped.
        {"v1 dirty", v1, v1_stat + "total_dirty 3000000\ntotal_writeback 1000000\n", 0,
         100 * MIB - 36000000},
        {"v2 dirty", v2, v2_stat + "file_dirty 3000000\nfile_writeback 1000000\n", 0,
         100 * MIB - 36000000},
        {"use past the wall", v2, "anon 200000000\n", 0, 0},
        {"no anonymous memory given", v2, "file 5\n", 0, std::nullopt},
        {"v1 keys under v2", v2, v1_stat, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wall_headroom(c.wall, c.stat, c.swap_used), c.headroom) << c.what;
}

TEST(Headroom, TheMarginIsKeptFree) {
    const std::uint64_t wall = 1024 * MIB;
    const std::uint64_t margin = memory_margin(wall);
    // Room for what a run needs besides rows, yet far below the fifth of the
    // wall that a run fitting with 20% to spare leaves.
    EXPECT_GE(margin, 4 * MIB);
    EXPECT_LT(margin, wall / 10);
    EXPECT_LT(memory_margin(64 * MIB), 64 * MIB / 5);
    // The margin stays free, and every byte of headroom past it is room.
    for (const std::uint64_t headroom : {margin, margin + 1, 200 * MIB, wall, 4 * wall}) {
        const std::uint64_t room = room_below(headroom, wall);
        EXPECT_LE(room + margin, headroom) << headroom;
        EXPECT_EQ(room_below(headroom + MIB, wall), room + MIB) << headroom;
    }
    EXPECT_EQ(room_below(margin + 1, wall), 1u);
    EXPECT_EQ(room_below(margin, wall), 0u);
    EXPECT_EQ(room_below(0, wall), 0u);
}

// A guard fed the room that the kernel's files would show, counting the
// readings.
struct FedGuard {
    std::uint64_t room;
    int readings = 0;
    MemoryGuard guard{[this] {
        ++readings;
        return room;
    }};
};

TEST(Guard, TheUseIsReadAgainOnlyPastHalfTheRoomItShowed) {
    FedGuard fed{100 * MIB};
    // The first MiB is not checked.
    EXPECT_TRUE(fed.guard.fits(MIB / 2));
    EXPECT_EQ(fed.readings, 0);
    // The first check past it reads; the next 50 MiB are granted from it.
    EXPECT_TRUE(fed.guard.fits(MIB));
    EXPECT_EQ(fed.readings, 1);
    for (int step = 0; step < 49; ++step)
        EXPECT_TRUE(fed.guard.fits(MIB)) << step;
    EXPECT_EQ(fed.readings, 1);
    // Past half the room it reads again: the use has grown by 60 MiB.
    fed.room = 40 * MIB;
    EXPECT_TRUE(fed.guard.fits(MIB));
    EXPECT_EQ(fed.readings, 2);
    // From 40 MiB, 20 more, then a reading for each request past them.
    for (int step = 0; step < 19; ++step)
        EXPECT_TRUE(fed.guard.fits(MIB)) << step;
    EXPECT_EQ(fed.readings, 2);
    fed.room = 2 * MIB;
    EXPECT_TRUE(fed.guard.fits(MIB));
    EXPECT_EQ(fed.readings, 3);
    // What does not fit is refused, and takes nothing.
    fed.room = MIB;
    EXPECT_FALSE(fed.guard.fits(2 * MIB));
    EXPECT_EQ(fed.readings, 4);
    EXPECT_TRUE(fed.guard.fits(MIB));
    // A request larger than half the room is read for at once.
    FedGuard large{100 * MIB};
    EXPECT_TRUE(large.guard.fits(60 * MIB));
    EXPECT_EQ(large.readings, 1);
    large.room = 40 * MIB;
    EXPECT_FALSE(large.guard.fits(60 * MIB));
    EXPECT_EQ(large.readings, 2);
    // No limit: one reading in all.
    FedGuard unlimited{NO_LIMIT};
    for (int step = 0; step < 1000; ++step)
        EXPECT_TRUE(unlimited.guard.fits(64 * MIB));
    EXPECT_EQ(unlimited.readings, 1);
}

TEST(Guard, ThreadsTakeReservationsFromOneRoom) {
    // The kernel's use does not show pages still being made present: a
    // reading gives the same room however much was reserved since.
    FedGuard fed{64 * MIB};
    std::atomic<std::uint64_t> granted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int step = 0; step < 64; ++step)
                if (fed.guard.reserve(MIB)) granted += MIB;
        });
    for (std::thread& thread : threads)
        thread.join();
    // The room once, and the unchecked first MiB; readings made while
    // reservations were in flight did not hand their room out again.
    EXPECT_LE(granted.load(), 65 * MIB);
    EXPECT_GE(granted.load(), 60 * MIB);
    EXPECT_GE(fed.readings, 2);
    EXPECT_FALSE(fed.guard.reserve(MIB));
    // Settled pages show in the use; the reading is trusted for them.
    fed.guard.settle(64 * MIB);
    EXPECT_TRUE(fed.guard.reserve(MIB));
}

TEST(Guard, TheMemoryFunctionsAskTheGuardInstalled) {
    // A refusal ends the run through the new-handler; here it throws.
    const std::new_handler before = std::set_new_handler([] { throw std::bad_alloc(); });
    FedGuard fed{4 * MIB};
    claim_memory(64 * MIB);  // none installed: nothing asked
    {
        const InstalledMemoryGuard installed(fed.guard);
        EXPECT_EQ(installed_memory_guard(), &fed.guard);
        claim_memory(2 * MIB);
        EXPECT_THROW(claim_memory(64 * MIB), std::bad_alloc);
        std::vector<char> block(8 * MIB);
        EXPECT_THROW(make_present(block.data(), block.size()), std::bad_alloc);
    }
    EXPECT_EQ(installed_memory_guard(), nullptr);
    claim_memory(64 * MIB);
    EXPECT_EQ(fed.readings, 3);
    std::set_new_handler(before);
}

}  // namespace
