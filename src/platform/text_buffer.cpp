/*
 * Adds text to the owner's room, each line feed becoming the line end; what does not fit spills
 * across rooms that renew_room places.
 */
#include "platform/text_buffer.h"

#include <cstring>
#include <string_view>

void TextBuffer::put(std::string_view text) {
    for (std::size_t lf; (lf = text.find('\n')) != std::string_view::npos;) {
        append(text.substr(0, lf));
        end_line();
        text.remove_prefix(lf + 1);
    }
    append(text);
}

void TextBuffer::append_across(std::string_view bytes) {
    while (bytes.size() > capacity_ - length_) {
        const std::size_t room = capacity_ - length_;
        if (room > 0) std::memcpy(data_ + length_, bytes.data(), room);
        length_ = capacity_;
        bytes.remove_prefix(room);
        // Each placed room holds at least one byte, so every pass takes some bytes until the rest
        // fits.
        renew_room();
    }
    std::memcpy(data_ + length_, bytes.data(), bytes.size());
    length_ += bytes.size();
}
