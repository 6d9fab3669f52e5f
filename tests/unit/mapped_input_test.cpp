// A mapped input that another process cuts short while it is read: the run
// ends as a refused read does, from whichever thread meets the cut; every
// other SIGBUS keeps its action.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "input/input_reader.h"
#include "messages/messages.h"
#include "platform/console.h"
#include "platform/process.h"
#include "store/store.h"
#include "support/test_support.h"

namespace {

// Where the file is cut: in the first table's rows, pages before its end.
constexpr off_t KEPT_BYTES = 4096;

// Rows over some 40 pages, to be read in many chunks.
std::string long_input() {
    std::string text = "j(t)\n\nt(a int, b char(20))\n";
    for (int r = 0; r < 10000; ++r)
        text += std::to_string(r) + ",'row " + std::to_string(r) + "'\n";
    return text;
}

// In the child of a death test: its console into `path`, and no core file
// for a signal that ends it.
void catch_console(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(125);
    ::close(fd);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
}

void cut(const std::string& path) {
    if (::truncate(path.c_str(), KEPT_BYTES) != 0) _exit(125);
}

// The end that SIGBUS has without a guard: by the signal, or by the report of
// a sanitizer, whose handler it then has.
bool ended_by_bus_error(int status) {
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) return true;
#if defined(KOTELIX_SANITIZED)
    return WIFEXITED(status) && WEXITSTATUS(status) != 0;
#else
    return false;
#endif
}

const testing::Matcher<const std::string&> NOTHING_ON_STDERR = std::string();

TEST(MappedInput, CutShortWhileReadEndsTheRunAsARefusedRead) {
    for (const int threads : {1, 4}) {
        InputText text(long_input());
        const std::string path = text.dir.file("input.txt");
        const std::string console = text.dir.file("console");
        EXPECT_EXIT(
            {
                catch_console(console);
                text.input.load();
                if (!text.input.mapped()) _exit(125);
                // As the driver arms it.
                text.input.guard_mapping(console_text(INPUT_NOT_READ, path));
                cut(path);
                text.read(threads, nullptr, 1024);
                _exit(0);
            },
            testing::ExitedWithCode(1), NOTHING_ON_STDERR)
            << threads;
        EXPECT_EQ(read_file(console), std::string(INPUT_NOT_READ) + path + "\n") << threads;
    }
}

// The mapping is guarded only while it is read, and only SIGBUS raised by a
// fault in it: any other ends the process as it would have, without the
// guard's line.
TEST(MappedInput, AnyOtherBusErrorKeepsItsAction) {
    ScratchDir dir;
    const std::string bytes = long_input();
    write_file(dir.file("guarded"), bytes);
    write_file(dir.file("other"), bytes);
    InputFile guarded;
    InputFile other;
    ASSERT_TRUE(guarded.open(dir.file("guarded").c_str()));
    ASSERT_TRUE(other.open(dir.file("other").c_str()));
    guarded.load();
    other.load();
    ASSERT_TRUE(guarded.mapped() && other.mapped());
    const std::string console = dir.file("console");
    const auto touch_past_cut = [](const InputFile& file) {
        volatile char byte = file.text()[8 * KEPT_BYTES];
        (void)byte;
    };

    // What each child does, with the guard or after it.
    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"a fault in another mapping",
         [&] {
             const MappedReadGuard guard(guarded.text(), "guarded\n");
             cut(dir.file("other"));
             touch_past_cut(other);
         }},
        {"a fault in the mapping once its guard is gone",
         [&] {
             { const MappedReadGuard guard(guarded.text(), "guarded\n"); }
             cut(dir.file("guarded"));
             touch_past_cut(guarded);
         }},
        {"a SIGBUS that a process sends, which no fault raised",
         [&] {
             const MappedReadGuard guard(guarded.text(), "guarded\n");
             raise(SIGBUS);
         }},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                catch_console(console);
                c.act();
                _exit(0);
            },
            ended_by_bus_error, "")
            << c.what;
        EXPECT_EQ(read_file(console), "") << c.what;
        write_file(dir.file("guarded"), bytes);
        write_file(dir.file("other"), bytes);
    }
}

}  // namespace
