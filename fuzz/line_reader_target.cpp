// Fuzz target: the input file's line reading, compared line by line with a
// plain model of the text-mode rules. The file is read in large chunks, so the
// fuzzed bytes are placed behind filler lines that bring them to a chunk
// border, where a CR LF pair, a Ctrl-Z or a long line may be split.
//
// Input: byte 0 picks the line buffer size, byte 1 the filler length, the
// rest is the file's content after the filler.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/text_file.h"

namespace {

// The size of the reader's chunks: the filler ends up to 255 bytes before a
// multiple of it.
constexpr std::size_t CHUNK = 1 << 16;
// Shorter than the smallest line buffer picked below, so every filler line
// is read whole; long, so that the filler takes few reads.
constexpr std::size_t FILLER_LINE_LENGTH = 1000;

struct Read {
    std::string line;
    bool eof;
    bool fail;
    long line_number;

    bool operator==(const Read&) const = default;
};

// The reader's rules, applied to the whole content at once.
class Model {
  public:
    explicit Model(std::string_view bytes) {
        bytes = bytes.substr(0, bytes.find('\x1A'));  // a Ctrl-Z ends the input
        for (std::size_t from = 0;;) {
            const std::size_t pair = bytes.find("\r\n", from);
            if (pair == std::string_view::npos) {
                text_ += bytes.substr(from);
                break;
            }
            text_ += bytes.substr(from, pair - from);  // the CR of the pair left out
            from = pair + 1;
        }
    }

    Read read_line(std::size_t size) {
        if (eof_ || fail_) {
            fail_ = true;
            return {"", eof_, fail_, line_number_};
        }
        ++line_number_;
        const std::size_t limit = size - 1;
        const std::size_t end =
            std::min(text_.find('\n', pos_), std::min(text_.size(), pos_ + limit));
        std::string line = text_.substr(pos_, end - pos_);
        pos_ = end;
        if (pos_ < text_.size() && text_[pos_] == '\n') {
            ++pos_;
        } else if (pos_ == text_.size()) {
            eof_ = true;
            fail_ = line.empty();
        } else {
            fail_ = true;  // the line is longer than the buffer
        }
        return {line, eof_, fail_, line_number_};
    }

  private:
    std::string text_;
    std::size_t pos_ = 0;
    bool eof_ = false;
    bool fail_ = false;
    long line_number_ = 0;
};

std::string filler(std::size_t length) {
    std::string text;
    while (text.size() + FILLER_LINE_LENGTH + 1 <= length)
        text += std::string(FILLER_LINE_LENGTH, 'f') + "\n";
    return text + std::string(length - text.size(), '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return -1;
    // From 1024 to past the tool's 5100.
    const std::size_t line_size = 1024 + std::size_t{data[0]} * 32;
    const std::size_t filler_length = data[1] == 0 ? 0 : CHUNK - data[1];
    const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::string content = filler(filler_length) + std::string(rest);

    const std::string path = scratch().file("lines.txt");
    write_file(path, content);
    InputFile file;
    check(file.open(path.c_str()), "the file opens");
    Model model(content);
    std::vector<char> buffer(line_size);
    for (;;) {
        const Read expected = model.read_line(line_size);
        const std::size_t length = file.read_line(buffer.data(), line_size);
        check(length < line_size && buffer[length] == '\0', "the line is zero-terminated");
        const Read got{std::string(buffer.data(), length), file.eof(), file.fail(),
                       file.line_number()};
        check(got == expected, "the reader follows the text-mode rules");
        check(!file.bad(), "a plain file reads without error");
        if (expected.fail) break;
    }
    // Once failed, it stays failed and reads nothing.
    check(model.read_line(line_size) == Read{"", file.eof(), true, file.line_number()} &&
              file.read_line(buffer.data(), line_size) == 0 && file.fail(),
          "a failed reader reads nothing more");
    return 0;
}
