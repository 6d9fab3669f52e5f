// Line reading at its limits and the text-mode translation of both files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text_file.h"
#include "support/test_support.h"

namespace {

constexpr std::size_t SIZE = 5100;

struct Reader {
    ScratchDir dir;
    InputFile file;
    std::vector<char> line = std::vector<char>(1 << 17);

    explicit Reader(const std::string& bytes) {
        write_file(dir.file("in"), bytes);
        EXPECT_TRUE(file.open(dir.file("in").c_str()));
    }
    std::string next(std::size_t size = SIZE) {
        const std::size_t n = file.read_line(line.data(), size);
        EXPECT_EQ(line[n], '\0');
        return std::string(line.data(), n);
    }
};

TEST(ReadLine, ALineOfTheFullLengthIsReadWhole) {
    const std::string full(SIZE - 1, 'x');
    Reader r(full + "\n" + "next\n");
    EXPECT_EQ(r.next(), full);
    EXPECT_FALSE(r.file.fail());
    EXPECT_EQ(r.next(), "next");
    EXPECT_FALSE(r.file.eof());
}

TEST(ReadLine, ALongerLineFailsWithoutEndOfFile) {
    Reader r(std::string(SIZE - 1, 'x') + "yz\n");
    EXPECT_EQ(r.next(), std::string(SIZE - 1, 'x'));
    EXPECT_TRUE(r.file.fail());
    EXPECT_FALSE(r.file.eof());
    EXPECT_EQ(r.next(), "");  // nothing more is read once a flag is set
    EXPECT_TRUE(r.file.fail());
}

TEST(ReadLine, EndOfFileFlags) {
    Reader without_lf("a\nlast");
    EXPECT_EQ(without_lf.next(), "a");
    EXPECT_EQ(without_lf.next(), "last");
    EXPECT_TRUE(without_lf.file.eof());
    EXPECT_FALSE(without_lf.file.fail());
    EXPECT_EQ(without_lf.next(), "");
    EXPECT_TRUE(without_lf.file.fail());

    Reader with_lf("last\n");
    EXPECT_EQ(with_lf.next(), "last");
    EXPECT_FALSE(with_lf.file.eof());
    EXPECT_EQ(with_lf.next(), "");
    EXPECT_TRUE(with_lf.file.eof());
    EXPECT_TRUE(with_lf.file.fail());
}

TEST(ReadLine, LineEndsAndCtrlZ) {
    const struct {
        std::string input;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r\r\n", {"a\rb\r"}},
        {"a\r", {"a\r"}},
        {"a\r\x1A\nb", {"a\r"}},
        {"a\nb\x1A"
         "c\nd\n",
         {"a", "b"}},
        {"\x1A"
         "abc\n",
         {}},
        {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
        // A CR LF pair split across two reads of the file.
        {std::string(65535, 'x') + "\r\n" + "y", {std::string(65535, 'x'), "y"}},
        {std::string(65535, 'x') + "\r" + "y", {std::string(65535, 'x') + "\ry"}},
    };
    for (const auto& c : cases) {
        Reader r(c.input);
        std::vector<std::string> lines;
        for (;;) {
            std::string line = r.next(1 << 17);
            if (r.file.fail()) break;
            lines.push_back(line);
            if (r.file.eof()) break;
        }
        EXPECT_EQ(lines, c.lines) << "input of " << c.input.size() << " bytes";
    }
}

TEST(ReadLine, LineNumbersCountTheLinesRead) {
    Reader r("a\n\nb\n");
    r.next();
    r.next();
    r.next();
    EXPECT_EQ(r.file.line_number(), 3);
}

// A text written to a file through a room of a few bytes, so that lines,
// line ends and long texts cross from one room to the next.
class SmallRoomText final : public TextBuffer {
  public:
    explicit SmallRoomText(OutputFile& file) : file_(file) {}
    void flush() {
        file_.write(data(), length());
        place(room_, sizeof room_);
    }

  private:
    void make_room() override { flush(); }

    OutputFile& file_;
    char room_[7];
};

TEST(WriteLine, LineFeedsAreStoredAsCrLf) {
    ScratchDir dir;
    MemoryGuard memory;
    OutputFile out(memory);
    ASSERT_TRUE(out.open(dir.file("out").c_str(), FileIdentity{}));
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
