/*
 * Writes CSV text and names the files of a CSV folder. format_csv_table drives append_csv_header
 * and then append_csv_row for each row, and both emit fields through append_field. Header names
 * and file names are made distinct the same way: distinct_name_numbers compares candidate names
 * with same_name, which streams the folded code points of a name and its "_<number>" through
 * NumberedName rather than building strings. csv_file_names first runs safe_base on each name,
 * putting the result's name first, and then numbers them.
 */
#include "csv/csv_export.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <limits>
#include <optional>

namespace {

// Grows `out` to the worst case, writes in place, then shrinks to the real end: `a"b` reserves 8
// bytes and keeps 6, `"a""b"`.
void append_field(std::string& out, std::string_view field, bool quote) {
    if (!quote) {
        out += field;
        return;
    }
    const std::size_t start = out.size();
    out.resize(start + longest_csv_field(field.size()));
    out.resize(static_cast<std::size_t>(put_quoted_field(out.data() + start, field) - out.data()));
}

// Folds ASCII letters only; any other byte must match exactly.
bool starts_with_ignoring_case(std::string_view text, std::string_view start) {
    return text.size() >= start.size() &&
           std::equal(start.begin(), start.end(), text.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? a + 32 : a) == (b >= 'A' && b <= 'Z' ? b + 32 : b);
           });
}

// --- File names ---

// The bytes of the UTF-8 character at `pos` of `text`, or 0 where no valid
// one begins; `code` receives its code point.
std::size_t utf8_character(std::string_view text, std::size_t pos, char32_t& code) {
    // Precondition: `pos` < text.size(), since the lead byte is read unchecked.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    std::size_t length;
    char32_t least;
    // Leads 0xC0, 0xC1 and 0xF5 and above are rejected outright, as they can only begin overlong
    // or out-of-range sequences.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        least = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of `text` counts as invalid.
    if (pos + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(pos + i) & 0x3Fu);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // `least` rejects the remaining overlong forms: E0 80 80 decodes to 0, below 0x800, so it
    // returns 0.
    return code < least || code > 0x10FFFF || surrogate ? 0 : length;
}

bool unsafe_in_file_names(char32_t code) {
    return code < 0x20 || code == 0x7F ||
           std::u32string_view(U"/\\:*?\"<>|").find(code) != std::u32string_view::npos;
}

// The names Windows keeps for devices, whatever follows them after a ".".
constexpr std::string_view DEVICE_NAMES[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};

bool is_device_name(std::string_view stem) {
    // Trailing spaces are ignored, so "Com1 " is caught as "Com1".
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    const auto is = [&](std::string_view name) {
        return stem.size() == name.size() && starts_with_ignoring_case(stem, name);
    };
    if (std::any_of(std::begin(DEVICE_NAMES), std::end(DEVICE_NAMES), is)) return true;
    return stem.size() == 4 &&
           (starts_with_ignoring_case(stem, "com") || starts_with_ignoring_case(stem, "lpt")) &&
           stem[3] >= '0' && stem[3] <= '9';
}

// `name` as a file name's part before its extension, safe on every system.
std::string safe_base(std::string_view name) {
    std::string base;
    for (std::size_t pos = 0; pos < name.size();) {
        char32_t code = 0;
        const std::size_t length = utf8_character(name, pos, code);
        if (length == 0 || unsafe_in_file_names(code))
            base += '_';
        else
            base.append(name.substr(pos, length));
        // An invalid byte becomes one "_" and advances a single byte, so "a\xFFb" gives "a_b".
        pos += std::max<std::size_t>(length, 1);
    }
    // A leading "." would make a hidden file or "..", so "..x" becomes "_..x"; the added "_" also
    // keeps such a stem from matching a device name.
    if (base.empty() || base.front() == '.') base.insert(base.begin(), '_');
    // The stem ends at the first ".", or at the end when there is none: "nul.txt" becomes
    // "nul_.txt".
    const std::size_t stem_end = std::min(base.find('.'), base.size());
    if (is_device_name(std::string_view(base).substr(0, stem_end)))
        base.insert(base.begin() + static_cast<long>(stem_end), '_');
    return base;
}

// A character as Windows compares file names: upper and lower case alike,
// for the Latin, Greek and Cyrillic letters. Folding more than Windows does
// costs at most a suffix that was not needed.
char32_t folded(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c == 0x178) return 0xFF;
    if (c == 0x130 || c == 0x131) return U'i';
    // These two runs put uppercase on odd code points, so adding (c & 1) maps 0x139 to 0x13A. They
    // must be tested before the next line's broader range, which overlaps them.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c + (c & 1);
    // Elsewhere in Latin Extended-A uppercase is even, so 0x100 becomes 0x101.
    if (c >= 0x100 && c <= 0x177 && c != 0x138 && c != 0x149) return c | 1;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    // Cyrillic Ѐ–Џ (0x400–0x40F) fold 80 up to 0x450–0x45F.
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

// The code points of a name with its number after it ("_<number>", none
// for 0), one at a time, folded: what names are compared by.
class NumberedName {
  public:
    // Writes only the suffix, using an empty name: number 3 stores "_3" with length 2; number 0
    // stores nothing.
    NumberedName(std::string_view name, int number)
        : name_(name),
          number_length_(
              static_cast<std::size_t>(put_numbered_name(number_, {}, number) - number_)) {}
    // The next code point, or none at the end.
    std::optional<char32_t> next() {
        if (pos_ < name_.size()) {
            char32_t code = 0;
            const std::size_t length = utf8_character(name_, pos_, code);
            // A byte that begins no character (a column name may hold one)
            // is itself, past every code point.
            if (length == 0) return NOT_A_CHARACTER + static_cast<unsigned char>(name_[pos_++]);
            pos_ += length;
            return folded(code);
        }
        // The suffix follows unfolded, so ("a", 2) yields exactly the code points of ("a_2", 0)
        // and the two compare equal.
        if (pos_ - name_.size() < number_length_) return number_[pos_++ - name_.size()];
        return std::nullopt;
    }

  private:
    static constexpr char32_t NOT_A_CHARACTER = 0x110000;

    std::string_view name_;
    char number_[longest_name_number(std::numeric_limits<int>::max())] = {};
    std::size_t number_length_;
    std::size_t pos_ = 0;
};

bool same_name(std::string_view a, int a_number, std::string_view b, int b_number) {
    NumberedName left(a, a_number);
    NumberedName right(b, b_number);
    // Both sequences must end together; a prefix never matches.
    for (;;) {
        const std::optional<char32_t> l = left.next();
        if (l != right.next()) return false;
        if (!l) return true;
    }
}

}  // namespace

// Precondition: `numbers` has at least names.size() entries. Cost is quadratic in the number of
// names.
void distinct_name_numbers(std::span<const std::string_view> names, std::span<int> numbers) {
    constexpr int UNSET = -1;
    // Whether a name with `number` is one that name `i` has, as far as it is
    // set.
    const auto taken = [&](std::string_view name, int number, std::size_t up_to) {
        for (std::size_t i = 0; i < up_to; ++i)
            if (numbers[i] != UNSET && same_name(names[i], numbers[i], name, number)) return true;
        return false;
    };
    // First pass: a name keeps 0 unless an earlier name that kept its own already equals it.
    for (std::size_t i = 0; i < names.size(); ++i)
        numbers[i] = taken(names[i], 0, i) ? UNSET : 0;
    // Second pass checks against every set name, including later ones. For "A", "a", "a_2": "a"
    // gets UNSET in the first pass, then "_2" clashes with the third name, so it takes 3.
    for (std::size_t i = 0; i < names.size(); ++i)
        for (int number = 2; numbers[i] == UNSET; ++number)
            if (!taken(names[i], number, names.size())) numbers[i] = number;
}

char* put_numbered_name(char* at, std::string_view name, int number) {
    at = std::copy(name.begin(), name.end(), at);
    if (number == 0) return at;
    *at++ = '_';
    // Room for a "_" plus the digits of the largest int.
    return std::to_chars(at, at + longest_name_number(std::numeric_limits<int>::max()), number).ptr;
}

std::string numbered_name(std::string_view name, int number) {
    // Sized for the longest possible suffix, then cut back to what was written.
    std::string numbered(name.size() + longest_name_number(std::numeric_limits<int>::max()), '\0');
    numbered.resize(static_cast<std::size_t>(put_numbered_name(numbered.data(), name, number) -
                                             numbered.data()));
    return numbered;
}

char* put_quoted_field(char* at, std::string_view field) {
    *at++ = '"';
    for (const char c : field) {
        *at++ = c;
        if (c == '"') *at++ = c;
    }
    *at++ = '"';
    return at;
}

bool header_needs_quotes(std::string_view name, std::size_t column) {
    // A first header field beginning "sep=" in any case, or with a byte order mark, would be taken
    // by a spreadsheet as a directive or as the file's mark. Quoting makes it an ordinary field.
    const bool read_otherwise = column == 0 && (starts_with_ignoring_case(name, "sep=") ||
                                                name.starts_with(UTF8_BYTE_ORDER_MARK));
    return read_otherwise || needs_csv_quotes(name);
}

void append_csv_header(std::string& out, std::span<const std::string_view> names,
                       CsvDialect dialect, CsvNames given) {
    if (dialect.byte_order_mark) out += UTF8_BYTE_ORDER_MARK;
    // Zero-filled, so with CsvNames::as_given every name is written unchanged.
    std::vector<int> numbers(names.size());
    if (given == CsvNames::distinct) distinct_name_numbers(names, numbers);
    for (std::size_t c = 0; c < names.size(); ++c) {
        if (c > 0) out += dialect.separator;
        const std::string name = numbered_name(names[c], numbers[c]);
        append_field(out, name, header_needs_quotes(name, c));
    }
    out += CSV_LINE_END;
}

void append_csv_row(std::string& out, std::span<const std::string_view> values,
                    std::span<const CsvEmpty> empty, CsvDialect dialect) {
    for (std::size_t c = 0; c < values.size(); ++c) {
        if (c > 0) out += dialect.separator;
        const std::string_view value = values[c];
        if (value.empty()) {
            // `empty` is indexed by column and must hold at least values.size() entries.
            if (quotes_empty(empty[c], values.size())) out += "\"\"";
            continue;
        }
        append_field(out, value, needs_csv_quotes(value));
    }
    out += CSV_LINE_END;
}

std::string format_csv_table(const std::vector<std::string>& names,
                             const std::vector<CsvEmpty>& empty,
                             const std::vector<std::vector<std::string>>& rows, CsvDialect dialect,
                             CsvNames given) {
    std::string out;
    // The views point into `names`, and later into each row's strings, which outlive each append
    // call.
    std::vector<std::string_view> fields(names.begin(), names.end());
    append_csv_header(out, fields, dialect, given);
    for (const auto& row : rows) {
        fields.assign(row.begin(), row.end());
        append_csv_row(out, fields, empty, dialect);
    }
    return out;
}

CsvFileNames csv_file_names(const std::vector<std::string_view>& tables, std::string_view result) {
    // The result's name first, which keeps it.
    std::vector<std::string> bases{safe_base(result)};
    for (const std::string_view table : tables)
        bases.push_back(safe_base(table));
    const std::vector<std::string_view> names(bases.begin(), bases.end());
    std::vector<int> numbers(names.size());
    distinct_name_numbers(names, numbers);
    const auto file = [&](std::size_t i) {
        // The extension goes after the number: "a_2.csv".
        return numbered_name(names[i], numbers[i]) + std::string(CSV_EXTENSION);
    };
    CsvFileNames files;
    files.result = file(0);
    for (std::size_t t = 1; t < names.size(); ++t)
        files.tables.push_back(file(t));
    return files;
}
