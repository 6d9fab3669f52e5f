// The lines of a text by the text-mode rules, at their limits; the input
// taken into memory; descriptors and writes; the output's line ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "format/output_form.h"
#include "format/text_lines.h"
#include "platform/fd.h"
#include "platform/input_file.h"
#include "platform/memory.h"
#include "platform/output_file.h"
#include "platform/output_target.h"
#include "platform/text_buffer.h"
#include "support/test_support.h"

namespace {

constexpr std::size_t MOST = 5099;

// A line handed out: its text, and "+" after it when it was too long.
std::string shown(const TextLine& line) {
    return std::string(line.text) + (line.too_long ? "+" : "");
}

// Every line of `bytes` from `start`, and what ended them: "(end)" or
// "(unreadable)".
std::vector<std::string> lines_of(const std::string& bytes, bool cut_short = false,
                                  std::size_t most = MOST, std::size_t start = 0) {
    LineCursor cursor(bytes, cut_short, most, start);
    std::vector<std::string> lines;
    TextLine line;
    NextLine next;
    while ((next = cursor.next(line)) == NextLine::line) {
        lines.push_back(shown(line));
        if (line.too_long) return lines;
    }
    lines.push_back(next == NextLine::ended ? "(end)" : "(unreadable)");
    return lines;
}

TEST(TextLines, LineEndsCtrlZAndLengths) {
    const std::string full(MOST, 'x');
    const struct {
        std::string input;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\nlast", {"a", "last", "(end)"}},
        {"last\n", {"last", "(end)"}},
        {"", {"(end)"}},
        {"\n\n", {"", "", "(end)"}},
        {"a\r\nb\r\n", {"a", "b", "(end)"}},
        {"a\rb\r\r\n", {"a\rb\r", "(end)"}},
        {"a\r", {"a\r", "(end)"}},
        {"a\r\x1A\nb", {"a\r", "(end)"}},
        {"a\nb\x1A"
         "c\nd\n",
         {"a", "b", "(end)"}},
        {"\x1A"
         "abc\n",
         {"(end)"}},
        {std::string("a\0b\n", 4), {std::string("a\0b", 3), "(end)"}},
        // The longest line, with either line end, and one character more.
        {full + "\nnext", {full, "next", "(end)"}},
        {full + "\r\nnext", {full, "next", "(end)"}},
        {full, {full, "(end)"}},
        {full + "yz\n", {full + "+"}},
        {full + "y\r\n", {full + "+"}},
        {full + "\r", {full + "+"}},
        {full + "\r\r\n", {full + "+"}},
        // A Ctrl-Z cuts a line that would be too long.
        {full + "\x1A" + "yz\n", {full, "(end)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lines_of(c.input), c.lines) << "input of " << c.input.size() << " bytes";
}

TEST(TextLines, ZeroBytesAreFlaggedInTheTextHandedOutOnly) {
    LineCursor cursor(std::string_view("ab\nc\0d\nef\n", 10), false, MOST);
    TextLine line;
    std::vector<bool> zero;
    while (cursor.next(line) == NextLine::line)
        zero.push_back(line.holds_zero);
    EXPECT_EQ(zero, (std::vector<bool>{false, true, false}));

    // Past the characters a line may have, a zero byte is not looked at.
    const std::string long_line = std::string(10, 'x') + '\0' + "\n";
    LineCursor short_lines(long_line, false, 10);
    ASSERT_EQ(short_lines.next(line), NextLine::line);
    EXPECT_TRUE(line.too_long);
    EXPECT_FALSE(line.holds_zero);
}

TEST(TextLines, BytesCutShortByAFailedReadEndUnreadable) {
    EXPECT_EQ(lines_of("a\nb", true), (std::vector<std::string>{"a", "(unreadable)"}));
    EXPECT_EQ(lines_of("a\n", true), (std::vector<std::string>{"a", "(unreadable)"}));
    EXPECT_EQ(lines_of("", true), (std::vector<std::string>{"(unreadable)"}));
    // A line too long is known before the bytes end; a Ctrl-Z ends the text
    // before them.
    EXPECT_EQ(lines_of("abcd", true, 3), (std::vector<std::string>{"abc+"}));
    EXPECT_EQ(lines_of("a\x1A", true), (std::vector<std::string>{"a", "(end)"}));
}

TEST(TextLines, ACursorStartsAtAnyLineAndLooksAheadAsFarAsAsked) {
    const std::string bytes = "one\ntwo\r\nthree\x1A\nfour\n";
    EXPECT_EQ(lines_of(bytes, false, MOST, 4), (std::vector<std::string>{"two", "three", "(end)"}));
    for (std::size_t ahead = 0; ahead <= bytes.size(); ++ahead) {
        LineCursor cursor(bytes, false, MOST);
        cursor.look_ahead(ahead);
        TextLine line;
        std::vector<std::string> lines;
        while (cursor.next(line) == NextLine::line)
            lines.push_back(shown(line));
        EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"})) << ahead;
    }
}

// The INPUT_PADDING bytes that follow the text in memory, which may be read.
std::string padding_of(const InputFile& file) {
    return std::string(file.text().data() + file.text().size(), INPUT_PADDING);
}

// The whole input in memory, from a file or from a pipe.
TEST(InputFile, LoadsAFileWhole) {
    ScratchDir dir;
    const std::string bytes = "a\r\nb\x1A" + std::string(100000, 'c');
    write_file(dir.file("in"), bytes);
    InputFile file;
    ASSERT_TRUE(file.open(dir.file("in").c_str()));
    file.load();
    EXPECT_EQ(file.text(), bytes);
    EXPECT_FALSE(file.bad());
    file.release();
    EXPECT_EQ(file.text(), "");

    write_file(dir.file("empty"), "");
    ASSERT_TRUE(file.open(dir.file("empty").c_str()));
    file.load();
    EXPECT_EQ(file.text(), "");
    EXPECT_EQ(padding_of(file), std::string(INPUT_PADDING, '\0'));
}

// A mapped file's text is followed by zeros that may be read, whatever its
// size against the page's: the padding within its last page, crossing into
// the next one, or wholly past a file that fills its last page; also for a
// file mapped at a large page's boundary (a fault here is a padding not
// mapped).
TEST(InputFile, AMappedTextIsFollowedByItsPadding) {
    ScratchDir dir;
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (const std::size_t size :
         {std::size_t{1}, page - INPUT_PADDING, page - INPUT_PADDING + 1, page - 1, page, 2 * page,
          3 * page + 5, LARGE_PAGE, LARGE_PAGE + page - 1}) {
        write_file(dir.file("in"), std::string(size, 'x'));
        InputFile file;
        ASSERT_TRUE(file.open(dir.file("in").c_str()));
        file.load();
        ASSERT_TRUE(file.mapped());
        EXPECT_EQ(file.text(), std::string(size, 'x'));
        EXPECT_EQ(padding_of(file), std::string(INPUT_PADDING, '\0')) << size;
    }
}

// A pipe is read to its end, or to the read that brings a Ctrl-Z, which ends
// the input even while the pipe stays open (as a terminal does).
TEST(InputFile, LoadsAPipeToItsEndOrItsCtrlZ) {
    ScratchDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string long_text(300000, 'x');
    for (const bool ctrl_z : {false, true}) {
        std::promise<void> loaded;
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            const std::string bytes = long_text + (ctrl_z ? "\x1A" : "");
            ASSERT_TRUE(write_fully(fd, bytes.data(), bytes.size()));
            if (ctrl_z) loaded.get_future().wait();
            ::close(fd);
        });
        InputFile file;
        ASSERT_TRUE(file.open(fifo.c_str()));
        file.load();
        EXPECT_EQ(file.text(), long_text + (ctrl_z ? "\x1A" : ""));
        EXPECT_EQ(padding_of(file), std::string(INPUT_PADDING, '\0'));
        loaded.set_value();
        writer.join();
    }
}

bool is_open(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

// Each descriptor is closed once, by whichever Fd owns it last, and not at
// all once released.
TEST(Fd, ClosesWhatItOwnsOnce) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    {
        Fd read_end(ends[0]);
        Fd moved = std::move(read_end);
        EXPECT_FALSE(read_end.valid());
        EXPECT_TRUE(is_open(ends[0]));
        Fd write_end(ends[1]);
        moved = std::move(write_end);  // closes the read end
        EXPECT_FALSE(is_open(ends[0]));
        EXPECT_TRUE(moved.close());
        EXPECT_FALSE(is_open(ends[1]));
        EXPECT_TRUE(moved.close());  // nothing left to close
    }
    ASSERT_EQ(pipe(ends), 0);
    {
        Fd kept(ends[0]);
        EXPECT_EQ(kept.release(), ends[0]);
        Fd closed(ends[1]);
    }
    EXPECT_TRUE(is_open(ends[0]));
    EXPECT_FALSE(is_open(ends[1]));
    ::close(ends[0]);
}

// A count that does not fit in 32 bits goes to the system in pieces that do.
TEST(WriteFully, MoreThan4GiBInOneCall) {
#if defined(KOTELIX_SANITIZED)
    GTEST_SKIP() << "the sanitizers would check each of the bytes a write takes";
#endif
    // Address space only: /dev/null takes bytes without reading them.
    const std::size_t size = (std::size_t{4} << 30) + 1;
    void* const bytes =
        mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(bytes, MAP_FAILED);
    const Fd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(null.valid());
    EXPECT_TRUE(write_fully(null.get(), static_cast<const char*>(bytes), size));
    munmap(bytes, size);
}

// A text written to a file through a room of a few bytes, so that lines,
// line ends and long texts cross from one room to the next.
class SmallRoomText final : public TextBuffer {
  public:
    explicit SmallRoomText(OutputFile& file) : TextBuffer(LINE_END), file_(file) {}
    void flush() {
        file_.write(data(), length());
        place(room_, sizeof room_);
    }

  private:
    void renew_room() override { flush(); }

    OutputFile& file_;
    char room_[7];
};

TEST(WriteLine, LineFeedsAreStoredAsCrLf) {
    ScratchDir dir;
    OutputFile out;
    ASSERT_TRUE(out.open(dir.file("out").c_str(), {}));
    SmallRoomText text(out);
    text.put("a\nb");
    text.put('c');
    text.end_line();
    text.put(std::string(20000, 'z'));
    text.put('\n');
    text.put_plain("");
    text.put_plain("x\ry");
    text.flush();
    out.close();
    EXPECT_FALSE(out.failed());
    EXPECT_EQ(read_file(dir.file("out")), "a\r\nbc\r\n" + std::string(20000, 'z') + "\r\nx\ry");
}

}  // namespace
