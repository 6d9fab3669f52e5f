// Text formatted in memory, line by line, for the output file or another
// thread to take.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

// Text formatted into memory that its owner provides, every line ended
// with the line end that the owner gives. When what is added does not fit,
// renew_room() hands the full text on (writes it out, or passes it to another
// thread) and places fresh room, so that the text may be any length.
class TextBuffer {
  public:
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // Adds text; each line feed in it becomes the line end.
    void put(std::string_view text);
    void put(char c) {
        if (c == '\n')
            end_line();
        else if (length_ < capacity_)
            data_[length_++] = c;
        else
            append(std::string_view(&c, 1));
    }
    // Adds a text that holds no line feed, as it is.
    void put_plain(std::string_view text) { append(text); }
    // For a caller that formats lines of many short pieces itself: where
    // it may write at least `most` bytes, or null where the room holds
    // fewer (it then adds them piece by piece). The bytes written there, as
    // they are, line ends included, are taken by take_to.
    char* room_for(std::size_t most) {
        return capacity_ - length_ >= most ? data_ + length_ : nullptr;
    }
    // Takes the bytes written from room_for() up to `end`.
    void take_to(const char* end) { length_ = static_cast<std::size_t>(end - data_); }
    // Ends the current line.
    void end_line() { append(line_end_); }

  protected:
    // Lines will end with `line_end`, a text that outlives this.
    explicit TextBuffer(std::string_view line_end) : line_end_(line_end) {}
    ~TextBuffer() = default;

    // Makes `data`, room for `capacity` bytes (at least 1), the empty room
    // that text goes into. Before the first, there is no room.
    void place(char* data, std::size_t capacity) {
        data_ = data;
        capacity_ = capacity;
        length_ = 0;
    }
    const char* data() const { return data_; }
    std::size_t length() const { return length_; }
    // Called when the room is full, or before any was placed: hands the
    // text on and places fresh room.
    virtual void renew_room() = 0;

  private:
    // Adds bytes as they are. Inline for the common case, a short text that
    // fits: it is called for every value written.
    void append(std::string_view bytes) {
        if (bytes.size() <= capacity_ - length_) {
            std::memcpy(data_ + length_, bytes.data(), bytes.size());
            length_ += bytes.size();
        } else {
            append_across(bytes);
        }
    }
    // Fills the room, has it emptied, and goes on until `bytes` are taken.
    void append_across(std::string_view bytes);

    std::string_view line_end_;
    char nowhere_ = 0;  // where data_ points before any room is placed
    char* data_ = &nowhere_;
    std::size_t capacity_ = 0;
    std::size_t length_ = 0;
};
