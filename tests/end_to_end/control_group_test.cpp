// The tool in a real memory-limited control group: where the kernel would
// kill it, it ends with its own message instead; where the run fits, nothing
// changes. Needs root; skipped, with the reason, where no group can be made.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "messages/messages.h"
#include "platform/memory_limit.h"
#include "support/small_run.h"
#include "support/test_support.h"

namespace {

const char* name(CgroupVersion version) {
    return version == CgroupVersion::V1 ? "cgroup v1" : "cgroup v2";
}

}  // namespace

// How the test names show their parameter.
void PrintTo(CgroupVersion version, std::ostream* out) {
    *out << name(version);
}

namespace {

constexpr std::uint64_t MIB = 1 << 20;

std::optional<std::string> read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

bool lists(const std::string& path, const std::string& controller) {
    const std::string text = read_text(path).value_or("");
    std::size_t at = 0;
    for (std::size_t end; at <= text.size(); at = end + 1) {
        end = text.find_first_of(" \n", at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, end - at, controller) == 0) return true;
    }
    return false;
}

// A child control group with a memory limit, for one test; removed at its
// end. When it cannot be made, `why_not` says why.
class LimitedGroup {
  public:
    LimitedGroup(CgroupVersion version, std::uint64_t limit) {
        const std::optional<std::string> parent = parent_for_tests(version);
        if (!parent) return;
        static int made = 0;
        const std::string folder =
            *parent + "/kotelix-test-" + std::to_string(getpid()) + "-" + std::to_string(++made);
        if (mkdir(folder.c_str(), 0755) != 0) {
            why_not_ =
                std::string("cannot create a group in ") + *parent + ": " + std::strerror(errno);
            return;
        }
        folder_ = folder;
        if (!set_limit(version, limit)) why_not_ = "cannot set the memory limit of " + folder_;
    }
    ~LimitedGroup() {
        if (!folder_.empty()) rmdir(folder_.c_str());
    }
    LimitedGroup(const LimitedGroup&) = delete;
    LimitedGroup& operator=(const LimitedGroup&) = delete;

    bool made() const { return why_not_.empty(); }
    const std::string& why_not() const { return why_not_; }
    const std::string& folder() const { return folder_; }

  private:
    // The group to make the test's group in: for v1 the process's own; for
    // v2 the nearest one, from the process's own group up, that passes the
    // memory controller to its children (a v2 group that holds processes
    // cannot, and this test changes no group it did not make).
    std::optional<std::string> parent_for_tests(CgroupVersion version) {
        const std::string cgroup = read_text("/proc/self/cgroup").value_or("");
        const std::string mountinfo = read_text("/proc/self/mountinfo").value_or("");
        const std::optional<std::string_view> path = find_cgroup_path(cgroup, version);
        const std::optional<CgroupFolder> own =
            path ? find_group_folder(mountinfo, version, *path) : std::nullopt;
        if (!own) {
            why_not_ = std::string("the machine mounts no ") + name(version) +
                       " hierarchy with the memory controller";
            return std::nullopt;
        }
        if (version == CgroupVersion::V1) return own->folder;
        for (std::optional<std::string_view> f = own->folder; f;
             f = parent_folder(*f, own->mount_point))
            if (lists(std::string(*f) + "/cgroup.subtree_control", "memory"))
                return std::string(*f);
        const std::string top = own->mount_point;
        why_not_ = "cgroup v2 at " + top + " passes no memory controller to child groups " +
                   "(its controllers: " + read_text(top + "/cgroup.controllers").value_or("none\n");
        why_not_.back() = ')';
        return std::nullopt;
    }

    // No swap either, so that the limit is where the kernel kills.
    bool set_limit(CgroupVersion version, std::uint64_t limit) {
        const std::string bytes = std::to_string(limit);
        if (version == CgroupVersion::V2) {
            const std::string swap = folder_ + "/memory.swap.max";
            return write_text(folder_ + "/memory.max", bytes) &&
                   (!std::filesystem::exists(swap) || write_text(swap, "0"));
        }
        const std::string memsw = folder_ + "/memory.memsw.limit_in_bytes";
        return write_text(folder_ + "/memory.limit_in_bytes", bytes) &&
               (!std::filesystem::exists(memsw) || write_text(memsw, bytes));
    }

    std::string folder_;
    std::string why_not_;
};

// The one row of table a joined to `rows` rows of b, of 50 columns each,
// with distinct keys: each row of b keeps its key and 49 empty values, about
// 56 bytes, and takes 48 to 80 bytes in the key index.
std::string input_of(int rows) {
    std::string text = "j(a, b)\n\na(k int)\n0\n\nb(k int";
    for (int c = 1; c < 50; ++c)
        text += ", c" + std::to_string(c) + " int";
    text += ")\n";
    for (int i = 0; i < rows; ++i)
        text += std::to_string(i) + "\n";
    return text;
}

constexpr std::uint64_t LIMIT = 100 * MIB;

class ControlGroup : public testing::TestWithParam<CgroupVersion> {
  protected:
    void SetUp() override {
#ifdef KOTELIX_SANITIZED
        GTEST_SKIP() << "a sanitized tool keeps freed blocks and shadow memory of its own, so "
                        "its use under a limit is not the tool's";
#endif
        if (geteuid() != 0) GTEST_SKIP() << "making a control group needs root";
        group_.emplace(GetParam(), LIMIT);
        if (!group_->made()) GTEST_SKIP() << group_->why_not();
    }

    std::optional<LimitedGroup> group_;
};

TEST_P(ControlGroup, AnInputThatNeedsMoreEndsWithTheToolsOwnMessage) {
    // 2^20 rows take 109 MiB: the kernel would kill the run as it builds
    // the key index.
    ScratchDir dir;
    write_file(dir.file("in.txt"), input_of(1 << 20));
    write_file(dir.file("out.txt"), "keep me");
    const ToolRun run =
        run_tool({"in.txt", "out.txt"}, dir.path(), {.control_group = group_->folder()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "out of memory\n");
    EXPECT_EQ(read_file(dir.file("out.txt")), "keep me");
}

TEST_P(ControlGroup, AnInputThatFitsWithAFifthToSpareGivesTheSameBytes) {
    // 640,000 rows and the tool's own use take 77 MiB: about 80% of the
    // limit.
    ScratchDir dir;
    write_file(dir.file("in.txt"), input_of(640000));
    const ToolRun outside = run_tool({"in.txt", "outside.txt"}, dir.path());
    ASSERT_EQ(outside.status, 0);
    const ToolRun inside =
        run_tool({"in.txt", "inside.txt"}, dir.path(), {.control_group = group_->folder()});
    EXPECT_EQ(inside.status, 0) << inside.err;
    EXPECT_EQ(inside.out, outside.out);
    EXPECT_EQ(inside.err, "");
    EXPECT_TRUE(read_file(dir.file("inside.txt")) == read_file(dir.file("outside.txt")));
}

// A product of two tables whose output, some 250 MiB with 3000 rows of the
// first, is far more than the limit, from an input of 150 KiB.
std::string wide_product(int first_rows = 3000) {
    const std::string value(40, 'v');
    std::string text = "j(a, b)\n\na(x char(40))\n";
    for (int i = 0; i < first_rows; ++i)
        text += value + "\n";
    text += "\nb(y char(40))\n";
    for (int i = 0; i < 1000; ++i)
        text += value + "\n";
    return text;
}

TEST_P(ControlGroup, AnOutputInMemoryThatPassesTheLimitEndsWithTheToolsOwnMessage) {
    // A tmpfs keeps the output's pages in memory, charged to the group: the
    // kernel would kill the run as it writes.
    ScratchDir dir;
    const std::string disk = dir.file("shm");
    mkdir(disk.c_str(), 0755);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1g") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    write_file(dir.file("in.txt"), wide_product());
    write_file(disk + "/out.txt", "keep me");
    const ToolRun run =
        run_tool({"in.txt", "shm/out.txt"}, dir.path(), {.control_group = group_->folder()});
    const std::string left = read_file(disk + "/out.txt");
    const auto names = std::distance(std::filesystem::directory_iterator(disk), {});
    umount2(disk.c_str(), MNT_DETACH);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "out of memory\n");
    EXPECT_EQ(left, "keep me");
    EXPECT_EQ(names, 1);
}

TEST_P(ControlGroup, ALargeProductNeedsNoMoreThanItsOperands) {
    // 1,750,000 rows by 30,000, a 14 MB input: a plan of its output row by
    // row of the first table took some 170 MB before the first write, and
    // the kernel killed the run in a group of 64 MiB. The output can never
    // fit: the first write fails.
    LimitedGroup small(GetParam(), 64 * MIB);
    if (!small.made()) GTEST_SKIP() << small.why_not();
    std::string text = "j(a, b)\n\na(x int)\n";
    for (int i = 0; i < 1750000; ++i)
        text += std::to_string(i) + "\n";
    text += "\nb(y int)\n";
    for (int i = 0; i < 30000; ++i)
        text += std::to_string(i) + "\n";
    ScratchDir dir;
    write_file(dir.file("in.txt"), text);
    for (const int threads : {1, 8}) {
        const ThreadsAsked asked(threads);
        const ToolRun run =
            run_tool({"in.txt", "/dev/full"}, dir.path(), {.control_group = small.folder()});
        EXPECT_EQ(run.status, 1) << threads;
        EXPECT_EQ(run.out, line(OUTPUT_NOT_WRITTEN, "/dev/full") + reason(FileError::no_space))
            << threads;
    }
}

// A record of `count` fields where the header has `header`'s.
Problem field_count_refusal(long line, int column, std::string count, std::string header) {
    Problem refusal = csv_problem(Problem::Kind::csv_field_count, line, column);
    refusal.value = std::move(count);
    refusal.text = std::move(header);
    return refusal;
}

TEST_P(ControlGroup, HostileCsvEndsWithItsRefusalOrOutOfMemoryInASmallGroup) {
    // A row of 20,000,001 fields took 24 bytes a field before its count was
    // checked, a long value was copied whole for its message, a field of
    // doubled quotes whole without asking the guard: the kernel killed such
    // runs in a group of 128 MiB. What is kept of a record is now bounded,
    // and a field of doubled quotes, made single in a copy, asks first.
    LimitedGroup small(GetParam(), 128 * MIB);
    if (!small.made()) GTEST_SKIP() << small.why_not();
    std::string doubled_quotes;
    for (std::uint64_t i = 0; i < 30 * MIB; ++i)
        doubled_quotes += "x\"\"";
    // What the message shows of the value, the quotes made single.
    std::string unquoted_start;
    for (int i = 0; i < 40; ++i)
        unquoted_start += "x\"";
    const struct {
        std::string bytes;
        Problem refusal;   // a value long enough to be cut as the whole one is
        bool may_run_out;  // of memory instead
    } cases[] = {
        {"a\n1\n" + std::string(20000000, ',') + "\n", field_count_refusal(3, 2, "20000001", "1"),
         false},
        {"a,b\n1," + std::string(100 * MIB, 'x') + "\n2,y\n",
         csv_problem(Problem::Kind::csv_value_too_long, 2, 2, "b", std::string(100, 'x')), false},
        {"a,b\n1,\"" + doubled_quotes + "\"\n",
         csv_problem(Problem::Kind::csv_value_too_long, 2, 2, "b", unquoted_start), true},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        write_file(dir.file("h.csv"), c.bytes);
        Problem refusal = c.refusal;
        refusal.file = "h.csv";
        for (const int threads : {1, 8}) {
            const ThreadsAsked asked(threads);
            const ToolRun run = run_tool({"--from-csv", "out.txt", "h.csv"}, dir.path(),
                                         {.control_group = small.folder()});
            const std::string about = c.bytes.substr(0, 20) + " on " + std::to_string(threads);
            EXPECT_EQ(run.status, 1) << about;
            if (!(c.may_run_out && run.err == "out of memory\n")) {
                EXPECT_EQ(run.out, line(problem_lines(refusal, "h.csv").front()))
                    << about << run.err;
            }
            EXPECT_FALSE(std::filesystem::exists(dir.file("out.txt"))) << about;
        }
    }
}

TEST_P(ControlGroup, ALargeOutputToDiskInASmallGroupIsNeverKilled) {
    // The output's page cache, dirty until the disk has it, counts against
    // the group: at 8 to 10 MiB a margin of 1/16 of the limit left no room
    // for it, and the kernel killed runs as they wrote, leaving the hidden
    // file. Each run completes, or ends with the tool's own message and the
    // output as it was; nothing else is left in the folder.
    ScratchDir dir;
    write_file(dir.file("in.txt"), wide_product(500));  // 40 MiB of output
    ASSERT_EQ(run_tool({"in.txt", "outside.txt"}, dir.path()).status, 0);
    const std::string expected = read_file(dir.file("outside.txt"));
    std::filesystem::remove(dir.file("outside.txt"));
    struct Case {
        std::uint64_t limit;
        int threads;
        bool output_exists;
    };
    for (const Case c : {Case{8 * MIB, 1, false}, Case{8 * MIB, 1, true}, Case{9 * MIB, 8, true},
                         Case{10 * MIB, 1, false}, Case{10 * MIB, 8, false}}) {
        const std::string what = std::to_string(c.limit / MIB) + " MiB, " +
                                 std::to_string(c.threads) + " threads, " +
                                 (c.output_exists ? "replacing a file" : "a new file");
        LimitedGroup small(GetParam(), c.limit);
        if (!small.made()) GTEST_SKIP() << small.why_not();
        if (c.output_exists)
            write_file(dir.file("out.txt"), "keep me");
        else
            std::filesystem::remove(dir.file("out.txt"));
        const ThreadsAsked asked(c.threads);
        const ToolRun run =
            run_tool({"in.txt", "out.txt"}, dir.path(), {.control_group = small.folder()});
        if (run.status == 0) {
            EXPECT_TRUE(read_file(dir.file("out.txt")) == expected) << what;
        } else {
            EXPECT_EQ(run.status, 1) << what;
            EXPECT_EQ(run.err, "out of memory\n") << what;
            if (c.output_exists) {
                EXPECT_EQ(read_file(dir.file("out.txt")), "keep me") << what;
            }
        }
        const auto names = std::distance(std::filesystem::directory_iterator(dir.path()), {});
        EXPECT_EQ(names, c.output_exists || run.status == 0 ? 2 : 1) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, ControlGroup,
                         testing::Values(CgroupVersion::V1, CgroupVersion::V2),
                         [](const testing::TestParamInfo<CgroupVersion>& info) {
                             return std::string(info.param == CgroupVersion::V1 ? "V1" : "V2");
                         });

}  // namespace
