// How the output file takes its new content: whole or not at all, whatever
// stops the run, through links, for files of other kinds, and with its mode
// and owner kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "messages/messages.h"
#include "support/small_run.h"
#include "support/test_support.h"

namespace {

// A many-to-one join whose output is about twice its input: `rows` rows
// joined with 100, the names marked with `tag` so that two inputs differ.
std::string many_to_one(int rows, const std::string& tag = "n") {
    std::string text = "j(emp, dept)\n\nemp(id int, name char(20), dept int)\n";
    for (int i = 0; i < rows; ++i)
        text += std::to_string(i) + ",'" + tag + std::to_string(i) + "'," +
                std::to_string(i % 100) + "\n";
    text += "\ndept(dept int, title char(10))\n";
    for (int d = 0; d < 100; ++d)
        text += std::to_string(d) + ",'t" + std::to_string(d) + "'\n";
    return text;
}

// Whether `name` is the new file that a run writing `output` leaves when it
// is killed: ".OUTPUT.kotelix-" and six letters.
bool is_leftover_of(const std::string& name, const std::string& output) {
    const std::string prefix = "." + output + ".kotelix-";
    return name.size() == prefix.size() + 6 && name.starts_with(prefix);
}

struct stat status_of(const std::string& path) {
    struct stat info = {};
    if (lstat(path.c_str(), &info) != 0) ADD_FAILURE() << "no " << path;
    return info;
}

TEST(OutputFile, AFailedWriteInPlaceLeavesTheInputAsItWas) {
    // The output is about twice the input: the file size limit lets the
    // input be, but not the output.
    ScratchDir dir;
    const std::string input = many_to_one(2000);
    const unsigned long limit = input.size() + input.size() / 2;
    write_file(dir.file("data.txt"), input);
    const ToolRun run = run_tool({"data.txt", "data.txt"}, dir.path(), {.file_bytes = limit});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, line(OUTPUT_NOT_WRITTEN, "data.txt") + reason(FileError::too_large));
    EXPECT_TRUE(read_file(dir.file("data.txt")) == input);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"data.txt"});
}

// Runs in place, each stopped at a moment of writing the output's new file
// and killed there by a signal: the file holds the input until the new file
// takes its name, the whole output after. A signal that the tool may clean up
// after leaves nothing beside it; SIGKILL before the rename leaves the new
// file as far as it was written.
TEST(OutputFile, AKilledRunLeavesTheOldFileOrTheWholeNewOne) {
    SKIP_WITHOUT_PRELOAD_LIBRARIES();
    ScratchDir dir;
    // An output of several writes: the first leaves the new file begun, not whole.
    const std::string input = many_to_one(30000);
    write_file(dir.file("data.txt"), input);
    ASSERT_EQ(run_tool({"data.txt", "data.txt"}, dir.path()).status, 0);
    const std::string output = read_file(dir.file("data.txt"));

    // On one thread, and on eight, where one writes what the others format.
    for (const int threads : {1, 8}) {
        const ThreadsAsked asked(threads);
        for (const OutputMoment moment :
             {OutputMoment::begun, OutputMoment::whole, OutputMoment::renamed}) {
            for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
                const std::string what = std::to_string(threads) + " threads, " +
                                         moment_name(moment) + ", signal " +
                                         std::to_string(signal_number);
                write_file(dir.file("data.txt"), input);
                // Another name of the file, which keeps the old content
                // whatever happens.
                std::filesystem::remove(dir.file("other.txt"));
                std::filesystem::create_hard_link(dir.file("data.txt"), dir.file("other.txt"));
                const int pid =
                    start_tool({"data.txt", "data.txt"}, dir.path(), {.stop_at = moment});
                ASSERT_TRUE(wait_until_stopped(pid)) << what << ": the tool did not stop";
                kill(pid, signal_number);
                kill(pid, SIGCONT);
                EXPECT_EQ(wait_tool(pid), 128 + signal_number) << what;

                const bool renamed = moment == OutputMoment::renamed;
                EXPECT_TRUE(read_file(dir.file("data.txt")) == (renamed ? output : input)) << what;
                EXPECT_TRUE(read_file(dir.file("other.txt")) == input) << what;
                // Only SIGKILL before the rename leaves the new file.
                const bool new_file_left = !renamed && signal_number == SIGKILL;
                std::set<std::string> left = names_in(dir.path());
                left.erase("data.txt");
                left.erase("other.txt");
                EXPECT_EQ(left.size(), new_file_left ? 1u : 0u) << what;
                for (const std::string& name : left) {
                    EXPECT_TRUE(is_leftover_of(name, "data.txt")) << what << ": " << name;
                    const std::string written = read_file(dir.file(name));
                    if (moment == OutputMoment::whole) {
                        EXPECT_TRUE(written == output) << what;
                    } else {
                        EXPECT_TRUE(!written.empty() && written.size() < output.size() &&
                                    output.starts_with(written))
                            << what << ": " << written.size() << " bytes";
                    }
                    std::filesystem::remove(dir.file(name));
                }
            }
        }
    }
}

// Signals that the tool cleans up after, sent while the thread that made
// the new file is held right after the call that made it: on several
// threads another one might take the signal before the new file is noted.
TEST(OutputFile, ASignalRightAfterTheNewFileIsMadeLeavesNothing) {
    SKIP_WITHOUT_PRELOAD_LIBRARIES();
    ScratchDir dir;
    const std::string input = many_to_one(30000);
    for (const int threads : {1, 8}) {
        const ThreadsAsked asked(threads);
        for (const std::string output : {"out.txt", "data.txt"}) {
            for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
                const std::string what = std::to_string(threads) + " threads, " + output +
                                         ", signal " + std::to_string(signal_number);
                write_file(dir.file("data.txt"), input);
                write_file(dir.file("out.txt"), "old");
                const int pid =
                    start_tool({"data.txt", output}, dir.path(), {.stop_at = OutputMoment::made});
                ASSERT_TRUE(wait_until_stopped(pid)) << what << ": the tool did not stop";
                kill(pid, signal_number);
                kill(pid, SIGCONT);
                EXPECT_EQ(wait_tool(pid), 128 + signal_number) << what;
                EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"data.txt", "out.txt"}))
                    << what;
                EXPECT_TRUE(read_file(dir.file("data.txt")) == input) << what;
                EXPECT_EQ(read_file(dir.file("out.txt")), "old") << what;
            }
        }
    }
}

// What another program does to the input while the tool writes.
struct InputChange {
    const char* what;
    FileError reason;
    void (*change)(const std::string& path);
};

void set_size(const std::string& path, off_t size) {
    if (truncate(path.c_str(), size) != 0) ADD_FAILURE() << "truncate " << path;
}

const InputChange INPUT_CHANGES[] = {
    // Rows kept as lines of the mapped input would be read again as zeros.
    {"cut and grown back with a hole", FileError::input_rewritten,
     [](const std::string& path) {
         const auto size = static_cast<off_t>(std::filesystem::file_size(path));
         set_size(path, size / 2);
         set_size(path, size);
     }},
    {"bytes overwritten", FileError::input_rewritten,
     [](const std::string& path) {
         const int fd = open(path.c_str(), O_WRONLY);
         if (fd < 0 || pwrite(fd, "9", 1, 100) != 1) ADD_FAILURE() << "pwrite " << path;
         close(fd);
     }},
    // The tool cannot tell a file touched from one rewritten to the same
    // size.
    {"its time of writing set", FileError::input_rewritten,
     [](const std::string& path) {
         const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
         if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) ADD_FAILURE() << "utimensat";
     }},
    {"grown", FileError::input_resized,
     [](const std::string& path) {
         const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
         if (fd < 0 || write(fd, "\n", 1) != 1) ADD_FAILURE() << "append " << path;
         close(fd);
     }},
    {"replaced", FileError::input_replaced,
     [](const std::string& path) {
         const std::string other = path + ".new";
         write_file(other, read_file(path));
         std::filesystem::rename(other, path);
     }},
    {"removed", FileError::no_such_file,
     [](const std::string& path) { std::filesystem::remove(path); }},
};

// The input changed after it was read, while the output is written: the
// output may hold the change, so it does not take the output's place.
TEST(OutputFile, AnInputChangedWhileTheOutputIsWrittenFailsTheRun) {
    SKIP_WITHOUT_PRELOAD_LIBRARIES();
    ScratchDir dir;
    const std::string input = many_to_one(30000);
    const std::string out_path = dir.file(".stdout");
    for (const int threads : {1, 8}) {
        const ThreadsAsked asked(threads);
        // A separate output, and the input itself.
        for (const std::string output : {"out.txt", "data.txt"}) {
            for (const InputChange& c : INPUT_CHANGES) {
                const std::string what =
                    std::to_string(threads) + " threads, " + output + ", " + c.what;
                write_file(dir.file("data.txt"), input);
                write_file(dir.file("out.txt"), "old");
                const int pid = start_tool({"data.txt", output}, dir.path(),
                                           {.stop_at = OutputMoment::paused}, out_path);
                ASSERT_TRUE(wait_until_stopped(pid)) << what << ": the tool did not stop";
                c.change(dir.file("data.txt"));
                const bool removed = !std::filesystem::exists(dir.file("data.txt"));
                const std::string changed = removed ? "" : read_file(dir.file("data.txt"));
                kill(pid, SIGCONT);
                EXPECT_EQ(wait_tool(pid), 1) << what;
                EXPECT_EQ(read_file(out_path), line(INPUT_CHANGED, "data.txt") + reason(c.reason))
                    << what;
                std::filesystem::remove(out_path);
                std::set<std::string> names{"data.txt", "out.txt"};
                if (removed) names.erase("data.txt");
                EXPECT_EQ(names_in(dir.path()), names) << what;
                EXPECT_EQ(read_file(dir.file("out.txt")), "old") << what;
                if (!removed) {
                    EXPECT_TRUE(read_file(dir.file("data.txt")) == changed) << what;
                }
            }
        }
    }
}

// An output written directly has its bytes before the change is seen; the
// run fails all the same.
TEST(OutputFile, AnInputChangedWhileAFifoIsWrittenFailsTheRun) {
    SKIP_WITHOUT_PRELOAD_LIBRARIES();
    ScratchDir dir;
    write_file(dir.file("data.txt"), many_to_one(30000));
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const std::string out_path = dir.file(".stdout");
    for (const int threads : {1, 8}) {
        const ThreadsAsked asked(threads);
        const int pid = start_tool({"data.txt", "fifo"}, dir.path(),
                                   {.stop_at = OutputMoment::paused}, out_path);
        std::string got;
        std::thread reader([&] { got = read_file(dir.file("fifo")); });
        ASSERT_TRUE(wait_until_stopped(pid)) << threads << ": the tool did not stop";
        INPUT_CHANGES[1].change(dir.file("data.txt"));
        kill(pid, SIGCONT);
        EXPECT_EQ(wait_tool(pid), 1) << threads;
        reader.join();
        EXPECT_EQ(read_file(out_path),
                  line(INPUT_CHANGED, "data.txt") + reason(FileError::input_rewritten))
            << threads;
        EXPECT_FALSE(got.empty()) << threads;
        std::filesystem::remove(out_path);
    }
}

TEST(OutputFile, TwoRunsOnOneOutputLeaveOneWholeOutput) {
    ScratchDir dir;
    write_file(dir.file("a.txt"), many_to_one(100000, "a"));
    write_file(dir.file("b.txt"), many_to_one(100000, "b"));
    ASSERT_EQ(run_tool({"a.txt", "a.out"}, dir.path()).status, 0);
    ASSERT_EQ(run_tool({"b.txt", "b.out"}, dir.path()).status, 0);
    const std::string output_a = read_file(dir.file("a.out"));
    const std::string output_b = read_file(dir.file("b.out"));
    // Every other round the output has a second name, which keeps the old
    // content.
    for (int round = 0; round < 6; ++round) {
        const bool linked = round % 2 == 1;
        write_file(dir.file("shared.txt"), "old");
        std::filesystem::remove(dir.file("link.txt"));
        if (linked) std::filesystem::create_hard_link(dir.file("shared.txt"), dir.file("link.txt"));
        std::vector<int> runs;
        for (const char* input : {"a.txt", "b.txt", "a.txt", "b.txt"})
            runs.push_back(start_tool({input, "shared.txt"}, dir.path()));
        for (const int pid : runs)
            EXPECT_EQ(wait_tool(pid), 0);
        const std::string shared = read_file(dir.file("shared.txt"));
        EXPECT_TRUE(shared == output_a || shared == output_b) << shared.size() << " bytes";
        if (linked) {
            EXPECT_EQ(read_file(dir.file("link.txt")), "old");
        }
    }
    std::filesystem::remove(dir.file("link.txt"));
    EXPECT_EQ(names_in(dir.path()),
              (std::set<std::string>{"a.txt", "b.txt", "a.out", "b.out", "shared.txt"}));
}

TEST(OutputFile, ALinkStaysALinkAndTheFileAtItsEndIsWritten) {
    // A chain of two links, the second relative to its own folder.
    ScratchDir dir;
    std::filesystem::create_directory(dir.file("store"));
    write_file(dir.file("in.txt"), INPUT);
    write_file(dir.file("store/target.txt"), "old");
    std::filesystem::create_symlink("target.txt", dir.file("store/inner"));
    std::filesystem::create_symlink("store/inner", dir.file("outer"));
    const ToolRun run = run_tool({"in.txt", "outer"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("outer")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("store/inner")));
    EXPECT_EQ(read_file(dir.file("store/target.txt")), OUTPUT);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"in.txt", "outer", "store"}));
    EXPECT_EQ(names_in(dir.file("store")), (std::set<std::string>{"inner", "target.txt"}));

    // A link to a file not there yet makes it.
    std::filesystem::create_symlink("store/new.txt", dir.file("dangling"));
    EXPECT_EQ(run_tool({"in.txt", "dangling"}, dir.path()).status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("dangling")));
    EXPECT_EQ(read_file(dir.file("store/new.txt")), OUTPUT);
}

TEST(OutputFile, AnOutputThatMayNotBeWrittenIsRefusedAndLeftAlone) {
    // As root every file may be written, so the tool runs as nobody, in a
    // folder where it may make files.
    ScratchDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    write_file(dir.file("in.txt"), INPUT);
    write_file(dir.file("out.txt"), "keep me");
    chmod(dir.file("in.txt").c_str(), 0644);
    chmod(dir.file("out.txt").c_str(), 0444);
    const ToolRun run = run_tool({"in.txt", "out.txt"}, dir.path(), {.unprivileged = true});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, line(OUTPUT_NOT_OPENED, "out.txt") + reason(FileError::no_permission));
    EXPECT_EQ(read_file(dir.file("out.txt")), "keep me");
    EXPECT_EQ(status_of(dir.file("out.txt")).st_mode & 07777, 0444u);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"in.txt", "out.txt"}));
}

TEST(OutputFile, AFileInAFolderWhereNoFileCanBeMadeIsWrittenInPlace) {
    ScratchDir dir;
    const std::string folder = dir.file("shut");
    std::filesystem::create_directory(folder);
    write_file(dir.file("in.txt"), INPUT);
    write_file(folder + "/out.txt", "old");
    chmod(dir.path().c_str(), 0755);
    chmod(dir.file("in.txt").c_str(), 0644);
    chmod((folder + "/out.txt").c_str(), 0666);
    chmod(folder.c_str(), 0555);
    const ToolRun run = run_tool({"in.txt", "shut/out.txt"}, dir.path(), {.unprivileged = true});
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(folder + "/out.txt"), OUTPUT);
    EXPECT_EQ(names_in(folder), std::set<std::string>{"out.txt"});
}

TEST(OutputFile, TheInputInAFolderWhereNoFileCanBeMadeIsRefusedAndLeftAlone) {
    // A failed write in place would lose the input: refused before any write,
    // under the input's own name and under a link to it.
    ScratchDir dir;
    const std::string folder = dir.file("shut");
    std::filesystem::create_directory(folder);
    const std::string input = many_to_one(2000);
    write_file(folder + "/data.txt", input);
    std::filesystem::create_symlink("shut/data.txt", dir.file("alias"));
    chmod(dir.path().c_str(), 0755);
    chmod((folder + "/data.txt").c_str(), 0666);
    chmod(folder.c_str(), 0555);
    for (const std::string output : {"shut/data.txt", "alias"}) {
        const ToolRun run = run_tool({"shut/data.txt", output}, dir.path(), {.unprivileged = true});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out,
                  line(OUTPUT_NOT_OPENED, output) + reason(FileError::input_not_replaceable));
        EXPECT_TRUE(read_file(folder + "/data.txt") == input);
        EXPECT_EQ(names_in(folder), std::set<std::string>{"data.txt"});
    }
    chmod(folder.c_str(), 0755);
}

TEST(OutputFile, AnExistingOutputKeepsItsModeAndOwner) {
    ScratchDir dir;
    write_file(dir.file("in.txt"), INPUT);
    write_file(dir.file("out.txt"), "old");
    chmod(dir.file("out.txt").c_str(), 02751);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(dir.file("out.txt").c_str(), UNPRIVILEGED_ID, UNPRIVILEGED_ID), 0);
        ASSERT_EQ(chmod(dir.file("out.txt").c_str(), 02751), 0);
    }
    const struct stat before = status_of(dir.file("out.txt"));
    EXPECT_EQ(run_tool({"in.txt", "out.txt"}, dir.path()).status, 0);
    EXPECT_EQ(read_file(dir.file("out.txt")), OUTPUT);
    const struct stat after = status_of(dir.file("out.txt"));
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
}

TEST(OutputFile, AHardLinkedOutputIsReplacedAndItsOtherNamesKeepTheOldContent) {
    ScratchDir dir;
    write_file(dir.file("data.txt"), INPUT);
    std::filesystem::create_hard_link(dir.file("data.txt"), dir.file("other.txt"));
    const ToolRun run = run_tool({"data.txt", "data.txt"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir.file("data.txt")), OUTPUT);
    EXPECT_EQ(read_file(dir.file("other.txt")), INPUT);
    EXPECT_EQ(status_of(dir.file("data.txt")).st_nlink, 1u);
    EXPECT_EQ(status_of(dir.file("other.txt")).st_nlink, 1u);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"data.txt", "other.txt"}));
}

// Unmounts a file system that a test mounted, before its folder goes.
struct Mounted {
    explicit Mounted(std::string mount_point) : path(std::move(mount_point)) {}
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;
    ~Mounted() { umount2(path.c_str(), MNT_DETACH); }
    std::string path;
};

TEST(OutputFile, AFifoIsWrittenDirectly) {
    ScratchDir dir;
    write_file(dir.file("in.txt"), INPUT);
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = read_file(dir.file("pipe")); });
    const ToolRun run = run_tool({"in.txt", "pipe"}, dir.path());
    reader.join();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(received, OUTPUT);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"in.txt", "pipe"}));
}

TEST(OutputFile, ADeviceIsWrittenDirectly) {
    ScratchDir dir;
    write_file(dir.file("in.txt"), INPUT);
    const ToolRun run = run_tool({"in.txt", "/dev/null"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(S_ISCHR(status_of("/dev/null").st_mode));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"in.txt"});
}

// A product of 17 tables of 10 rows each, whose output would take years to
// write: only a run that stops at its first failed write ends.
std::string endless_product() {
    std::string text = "j(";
    for (int t = 1; t <= 17; ++t)
        text += (t > 1 ? ", t" : "t") + std::to_string(t);
    text += ")\n";
    for (int t = 1; t <= 17; ++t) {
        text += "\nt" + std::to_string(t) + "(c" + std::to_string(t) + " int)\n";
        for (int r = 0; r < 10; ++r)
            text += std::to_string(r) + "\n";
    }
    return text;
}

TEST(OutputFile, TheFirstFailedWriteEndsTheRun) {
    ScratchDir dir;
    write_file(dir.file("in.txt"), endless_product());
    // On one thread, on two (one formats while the other writes) and on the
    // processors there are (below).
    for (const int threads : {1, 2}) {
        const ThreadsAsked asked(threads);
        const ToolRun full = run_tool({"in.txt", "/dev/full"}, dir.path());
        EXPECT_EQ(full.status, 1) << threads;
        EXPECT_EQ(full.out, line(OUTPUT_NOT_WRITTEN, "/dev/full") + reason(FileError::no_space))
            << threads;
    }
    const ToolRun full = run_tool({"in.txt", "/dev/full"}, dir.path());
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.out, line(OUTPUT_NOT_WRITTEN, "/dev/full") + reason(FileError::no_space));

    // A FIFO whose reader leaves after the first bytes.
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    std::thread reader([&] {
        const int fd = open(dir.file("pipe").c_str(), O_RDONLY);
        char some[4096];
        EXPECT_GT(read(fd, some, sizeof some), 0);
        close(fd);
    });
    const ToolRun piped = run_tool({"in.txt", "pipe"}, dir.path());
    reader.join();
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.out, line(OUTPUT_NOT_WRITTEN, "pipe") + reason(FileError::reader_gone));

    // A small disk that the new file fills: it goes, and the old output stays.
    const std::string disk = dir.file("disk");
    std::filesystem::create_directory(disk);
    if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "needs root, to mount a small file system";
    const Mounted mounted{disk};
    write_file(disk + "/out.txt", "old");
    const ToolRun filled = run_tool({"in.txt", "disk/out.txt"}, dir.path());
    EXPECT_EQ(filled.status, 1);
    EXPECT_EQ(filled.out, line(OUTPUT_NOT_WRITTEN, "disk/out.txt") + reason(FileError::no_space));
    EXPECT_EQ(read_file(disk + "/out.txt"), "old");
    EXPECT_EQ(names_in(disk), std::set<std::string>{"out.txt"});
}

// Runs `command` with bash in `folder`, KOTELIX naming the tool; its status.
int run_shell(const std::string& command, const std::string& folder) {
    const std::string line = "cd '" + folder + "' && KOTELIX='" + KOTELIX_BINARY + "' bash -c '" +
                             command + "' >/dev/null 2>&1";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OutputFile, NamesOfPipesAndDescriptorsAreWrittenDirectly) {
    // Each command leaves what the tool wrote in "got", and its status as
    // its own.
    const char* commands[] = {
        "\"$KOTELIX\" in.txt /dev/stdout | cat >got; exit ${PIPESTATUS[0]}",
        "\"$KOTELIX\" in.txt /dev/fd/1 | cat >got; exit ${PIPESTATUS[0]}",
        "\"$KOTELIX\" in.txt /proc/self/fd/1 | cat >got; exit ${PIPESTATUS[0]}",
        "\"$KOTELIX\" in.txt /dev/fd/3 3>&1 | cat >got; exit ${PIPESTATUS[0]}",
        "\"$KOTELIX\" in.txt >(cat >got); status=$?; wait $!; exit $status",
    };
    for (const char* command : commands) {
        ScratchDir dir;
        write_file(dir.file("in.txt"), INPUT);
        EXPECT_EQ(run_shell(command, dir.path()), 0) << command;
        EXPECT_EQ(read_file(dir.file("got")), OUTPUT) << command;
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"got", "in.txt"})) << command;
    }
}

// A name of the tool's own descriptor that is a file is written through the
// descriptor, where the shell left it: the file keeps what came before the
// run and takes what the shell writes after it, as the tool's own lines do.
// `in.txt` is the join input, `t.csv` a CSV file; "{}" stands for the
// tool's arguments, whose output lands between "earlier" and "b".
TEST(OutputFile, AFileThatIsTheToolsOwnDescriptorIsWrittenAtItsPlace) {
    struct Case {
        const char* command;
        std::vector<std::string> args;  // the same run, written to a file
    };
    const std::vector<std::string> join{"in.txt"};
    const std::vector<std::string> from_csv{"--from-csv", "OUT", "t.csv"};
    const Case cases[] = {
        {"echo earlier >log.txt; { \"$KOTELIX\" in.txt /dev/stdout; echo b; } >>log.txt", join},
        {"{ echo earlier; \"$KOTELIX\" in.txt /dev/stdout; echo b; } >log.txt", join},
        {"echo earlier >log.txt; { \"$KOTELIX\" in.txt /dev/fd/1; echo b; } >>log.txt", join},
        {"{ echo earlier; \"$KOTELIX\" in.txt /proc/self/fd/1; echo b; } >log.txt", join},
        {"echo earlier >log.txt; { \"$KOTELIX\" in.txt /dev/stderr; echo b >&2; } 2>>log.txt",
         join},
        {"echo earlier >log.txt; { \"$KOTELIX\" in.txt /dev/fd/3; echo b >&3; } 3>>log.txt", join},
        {"echo earlier >log.txt; { \"$KOTELIX\" --from-csv /dev/stdout t.csv; echo b; } >>log.txt",
         from_csv},
        {"{ echo earlier; \"$KOTELIX\" --from-csv /dev/stdout t.csv; echo b; } >log.txt", from_csv},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        write_file(dir.file("in.txt"), INPUT);
        write_file(dir.file("t.csv"), "id,name\n1,Anna\n2,Bela\n");
        std::vector<std::string> args = c.args;
        if (args.size() == 1) args.push_back("OUT");
        ASSERT_EQ(run_tool(args, dir.path()).status, 0) << c.command;
        const std::string output = read_file(dir.file("OUT"));
        std::filesystem::remove(dir.file("OUT"));
        EXPECT_EQ(run_shell(c.command, dir.path()), 0) << c.command;
        EXPECT_EQ(read_file(dir.file("log.txt")), "earlier\n" + output + "b\n") << c.command;
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"in.txt", "log.txt", "t.csv"}))
            << c.command;
    }
}

TEST(OutputFile, StandardOutputOnASocketIsWrittenDirectly) {
    ScratchDir dir;
    write_file(dir.file("in.txt"), INPUT);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        dup2(ends[1], 1);
        close(ends[0]);
        close(ends[1]);
        execl(KOTELIX_BINARY, KOTELIX_BINARY, "in.txt", "/dev/stdout", nullptr);
        _exit(127);
    }
    close(ends[1]);
    std::string received;
    char chunk[4096];
    for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) > 0;)
        received.append(chunk, static_cast<std::size_t>(got));
    close(ends[0]);
    EXPECT_EQ(wait_tool(pid), 0);
    EXPECT_EQ(received, OUTPUT);
}

// A chain of `links` symbolic links from `first`, in `folder`, to `end`.
void make_chain(const std::string& folder, const std::string& first, int links,
                const std::string& end) {
    for (int i = 0; i < links; ++i) {
        const std::string to = i + 1 < links ? "link" + std::to_string(i + 1) : end;
        std::filesystem::create_symlink(
            to, folder + "/" + (i == 0 ? first : "link" + std::to_string(i)));
    }
}

TEST(OutputFile, TooManyLinksAreAnOpenFailureAndNothingChanges) {
    struct Scenario {
        const char* what;
        int links;
        const char* end;  // what the last link points to
    };
    const Scenario scenarios[] = {
        {"41 links to a file", 41, "target.txt"},
        {"41 links to no file", 41, "missing.txt"},
        {"a loop", 2, "out"},
    };
    for (const Scenario& scenario : scenarios) {
        ScratchDir dir;
        write_file(dir.file("in.txt"), INPUT);
        write_file(dir.file("target.txt"), "old");
        make_chain(dir.path(), "out", scenario.links, scenario.end);
        const std::set<std::string> before = names_in(dir.path());
        const ToolRun run = run_tool({"in.txt", "out"}, dir.path());
        EXPECT_EQ(run.status, 1) << scenario.what;
        EXPECT_EQ(run.out, line(OUTPUT_NOT_OPENED, "out") + reason(FileError::too_many_links))
            << scenario.what;
        EXPECT_EQ(read_file(dir.file("target.txt")), "old") << scenario.what;
        EXPECT_EQ(names_in(dir.path()), before) << scenario.what;
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file("out"))) << scenario.what;
    }
}

TEST(OutputFile, ARefusedRenameSaysWhyAndKeepsTheWholeOutputInTheNewFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to bind-mount a file and to own a file";
    struct Scenario {
        const char* what;
        FileError why;
    };
    for (const Scenario& scenario :
         {Scenario{"a bind-mounted file", FileError::busy},
          Scenario{"another user's file in a sticky folder", FileError::not_permitted}}) {
        ScratchDir dir;
        std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
        const std::string folder = dir.file("place");
        std::filesystem::create_directory(folder);
        write_file(dir.file("in.txt"), INPUT);
        chmod(dir.file("in.txt").c_str(), 0644);
        write_file(folder + "/out.txt", "old");
        chmod((folder + "/out.txt").c_str(), 0666);
        std::optional<Mounted> mounted;
        bool unprivileged = false;
        if (scenario.why == FileError::busy) {
            write_file(dir.file("outside.txt"), "old");
            ASSERT_EQ(mount(dir.file("outside.txt").c_str(), (folder + "/out.txt").c_str(), nullptr,
                            MS_BIND, nullptr),
                      0);
            mounted.emplace(folder + "/out.txt");
        } else {
            chmod(folder.c_str(), 01777);
            unprivileged = true;
        }
        const ToolRun run =
            run_tool({"in.txt", "place/out.txt"}, dir.path(), {.unprivileged = unprivileged});
        std::string kept;
        for (const std::string& name : names_in(folder))
            if (is_leftover_of(name, "out.txt")) kept = name;
        EXPECT_EQ(run.status, 1) << scenario.what;
        EXPECT_EQ(run.out, line(OUTPUT_NOT_WRITTEN, "place/out.txt") + reason(scenario.why) +
                               line(OUTPUT_KEPT_IN, "place/" + kept))
            << scenario.what;
        EXPECT_EQ(read_file(folder + "/" + kept), OUTPUT) << scenario.what;
        EXPECT_EQ(read_file(folder + "/out.txt"), "old") << scenario.what;
    }
}

TEST(OutputFile, AFileThatCannotBeOpenedGetsItsReason) {
    ScratchDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    write_file(dir.file("in.txt"), INPUT);
    chmod(dir.file("in.txt").c_str(), 0644);
    write_file(dir.file("secret.txt"), INPUT);
    chmod(dir.file("secret.txt").c_str(), 0600);
    std::filesystem::create_directory(dir.file("shut"));
    chmod(dir.file("shut").c_str(), 0555);
    const std::string long_name(300, 'n');
    struct Scenario {
        std::vector<std::string> args;
        std::string_view message;
        std::string name;
        FileError why;
    };
    const Scenario scenarios[] = {
        {{"nowhere/in.txt", "out.txt"},
         INPUT_NOT_OPENED,
         "nowhere/in.txt",
         FileError::no_such_folder},
        {{"missing.txt", "out.txt"}, INPUT_NOT_OPENED, "missing.txt", FileError::no_such_file},
        {{"secret.txt", "out.txt"}, INPUT_NOT_OPENED, "secret.txt", FileError::no_permission},
        {{long_name, "out.txt"}, INPUT_NOT_OPENED, long_name, FileError::name_too_long},
        {{"in.txt", "nowhere/out.txt"},
         OUTPUT_NOT_OPENED,
         "nowhere/out.txt",
         FileError::no_such_folder},
        {{"in.txt", "in.txt/out.txt"},
         OUTPUT_NOT_OPENED,
         "in.txt/out.txt",
         FileError::no_such_folder},
        {{"in.txt", "."}, OUTPUT_NOT_OPENED, ".", FileError::is_a_folder},
        {{"in.txt", ""}, OUTPUT_NOT_OPENED, "", FileError::no_such_file},
        {{"in.txt", "shut/out.txt"}, OUTPUT_NOT_OPENED, "shut/out.txt", FileError::no_permission},
        {{"in.txt", long_name}, OUTPUT_NOT_OPENED, long_name, FileError::name_too_long},
    };
    for (const Scenario& scenario : scenarios) {
        const ToolRun run = run_tool(scenario.args, dir.path(), {.unprivileged = true});
        EXPECT_EQ(run.status, 1) << scenario.name;
        EXPECT_EQ(run.out, line(scenario.message, scenario.name) + reason(scenario.why));
    }
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"in.txt", "secret.txt", "shut"}));

    const std::string disk = dir.file("disk");
    std::filesystem::create_directory(disk);
    if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", MS_RDONLY, "size=1m") != 0)
        GTEST_SKIP() << "needs root, to mount a read-only file system";
    const Mounted mounted{disk};
    const ToolRun run = run_tool({"in.txt", "disk/out.txt"}, dir.path());
    EXPECT_EQ(run.out, line(OUTPUT_NOT_OPENED, "disk/out.txt") + reason(FileError::read_only));
}

}  // namespace
