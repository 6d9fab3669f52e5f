/*
 * Builds the table of end-to-end cases that the tests run, pairing each input's bytes with the
 * output file, console text and exit status expected of the tool. The helpers in the unnamed
 * namespace build the expected console lines from the message constants and functions. They also
 * size texts, column lists and rows from the limits, so the cases follow whatever values those
 * hold. end_to_end_cases builds the vector on its first call and hands back that same vector on
 * every call after. Refused cases leave their output empty, because for a status of 1 the tests
 * expect the old output file to be left in place.
 */
#include "end_to_end/cases.h"

#include <string>
#include <string_view>

#include "input/input_reader.h"
#include "messages/messages.h"
#include "store/store.h"

namespace {

using namespace std::string_literals;

// A console line: the message, then what the run filled in.
std::string line(std::string_view message, std::string_view filled_in = {}) {
    // The line end comes after both parts, so line("msg") and line("msg", "") give the same text,
    // "msg\n". A filled-in value is joined with no separator, so any space before it has to come
    // from the message itself.
    return std::string(message) + std::string(filled_in) + "\n";
}

// A message about line `number` of the input file, which the cases name
// input.txt.
std::string at_line(int number, std::string_view message, std::string_view filled_in = {}) {
    // Prefixes the file name and the input line number, counted from 1 with empty lines included.
    // In "j(t)\n\nt(a int)\n" followed by an overlong line, that line is number 4, which is what
    // the line_too_long case passes. The result there is "input.txt:4: " followed by the message
    // line.
    return "input.txt:" + std::to_string(number) + ": " + line(message, filled_in);
}

// The message about a text after the column list of "t(a int)" on line 3,
// which also ends the columns read, each shown as `shown`.
std::string after_list_cut_to(const std::string& shown) {
    // Two cases share this expectation. "t(a int)" is followed at once by the long text, so the
    // reader takes that text as a second column's name, and the note of columns read lists it
    // after 'a' 'int'. `shown` arrives already quoted and cut, such as "'xx'...", and appears
    // twice: once as the text after the list, and once inside the note.
    return at_line(3, TEXT_AFTER_COLUMN_LIST, shown + columns_read_note("'a' 'int', " + shown));
}

// The longest text that a field of `size` bytes holds, and one byte more.
std::string longest(int size, char c) {
    // longest(4, 'v') gives "vvv", that is size - 1 bytes. The cases use it wherever the tool must
    // accept the text.
    return std::string(size - 1, c);
}

// One byte past longest: too_long(4, 'n') gives "nnnn". The cases expect the tool to refuse such a
// text with the matching too-long message.
std::string too_long(int size, char c) {
    return std::string(size, c);
}

// Concatenates `times` copies of `text`, so repeat("1,", 3) gives "1,1,1,", and a count of zero or
// less gives the empty string. The cases use it to build rows, join lists and runs of whole table
// blocks.
std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// The columns c0 int, c1 int, ... of a header line.
std::string column_list(int count, const std::string& prefix) {
    // Builds the list without the table name or its parentheses. For example, column_list(3, "c")
    // gives "c0 int, c1 int, c2 int". The separator goes only before each column after the first,
    // and a count of 0 gives an empty list. The fifty_result_columns_fit case also uses it for the
    // expected result header.
    std::string list;
    for (int c = 0; c < count; ++c)
        list += (c ? ", " : "") + prefix + std::to_string(c) + " int";
    return list;
}

// Wraps the list in a header, so int_columns("l", 2, "a") gives "l(a0 int, a1 int)". The wide-join
// cases give their two operands different prefixes so the operands share no column name, and the
// expected result header then lists every column of both.
std::string int_columns(const std::string& name, int count, const std::string& prefix = "c") {
    // The default prefix gives the c0, c1, ... columns that the single-table cases use.
    return name + "(" + column_list(count, prefix) + ")";
}

// A join of two tables in which only Smith's dept 10 has a row in dept, so the result holds one
// row and Jones, with 20, drops out. The raw string ends with a line end after the last row. The
// CRLF, Ctrl-Z and extra-empty-line cases feed variants of this text and all expect
// EMP_DEPT_OUTPUT.
const std::string EMP_DEPT = R"(join(emp, dept)

emp(id int, name char(20), dept int)
1,'Smith',10
2,'Jones',20

dept(dept int, title char(10))
10,'Sales'
)";

// Its blocks are written as read, since they are in the fixed form already.
const std::string EMP_DEPT_OUTPUT = EMP_DEPT + R"(
result(id int, name char(20), dept int, title char(10))
1,'Smith',10,'Sales'

)";

// Its char values are bare, and cat holds key 10 twice plus a key 30 that no item has. A join on
// cat therefore pairs bolt and washer with both rows of 10 and drops nut, whose 20 has no row. It
// ends with an empty line, so the chain cases can append the next table's header directly.
const std::string ITEM_CAT = R"(item(id int, title char(20), cat int)
1,bolt,10
2,nut,20
3,washer,10

cat(cat int, label char(20))
10,steel
30,brass
10,zinc

)";

// ITEM_CAT as the run writes it back: every char value is quoted, the int values stay bare, and
// the blocks and their empty lines are otherwise unchanged.
const std::string ITEM_CAT_OUTPUT = R"(item(id int, title char(20), cat int)
1,'bolt',10
2,'nut',20
3,'washer',10

cat(cat int, label char(20))
10,'steel'
30,'brass'
10,'zinc'

)";

// A row of the longest values in every column: with spaces before it, it
// fills the longest line.
std::string full_row() {
    // Joins MAX_COLUMNS values of VALUE_SIZE - 1 bytes with MAX_COLUMNS - 1 commas, so its length
    // is MAX_COLUMNS * VALUE_SIZE - 1. The longest-line case pads it in front with LINE_SIZE - 1
    // minus that length in spaces, then ends it with CR LF.
    return repeat(longest(VALUE_SIZE, 'v') + ",", MAX_COLUMNS - 1) + longest(VALUE_SIZE, 'v');
}

// The columns of the left operand of a join whose result is just as wide as
// allowed.
constexpr int HALF = MAX_COLUMNS / 2;

}  // namespace

// Each entry gives name, input, output and console, and refused input adds a status of 1; accepted
// input leaves the status at its default of 0. Inputs that hold zero bytes use the s suffix, so
// the whole literal, not just the text before its first zero, becomes the std::string. In
// fifty_columns_and_values the row "1," repeated MAX_COLUMNS times ends in a comma, yet the
// expected row has exactly MAX_COLUMNS values. So that final comma adds no value, while
// too_many_values, with one repetition more, is refused.
const std::vector<Case>& end_to_end_cases() {
    static const std::vector<Case> cases = {
        // The run as a whole.
        {"overview_example", EMP_DEPT, EMP_DEPT_OUTPUT, ""},
        {"crlf_line_ends_read_like_lf",
         "join(emp, dept)\r\n\r\nemp(id int, name char(20), dept "
         "int)\r\n1,'Smith',10\r\n2,'Jones',20\r\n"
         "\r\ndept(dept int, title char(10))\r\n10,'Sales'\r\n",
         EMP_DEPT_OUTPUT, ""},
        {"nothing_after_ctrl_z_is_read", EMP_DEPT + "\x1A" + "\nother(x int)\n1\n", EMP_DEPT_OUTPUT,
         ""},
        {"ctrl_z_inside_a_row_ends_the_input", "join(t)\n\nt(a int, b int)\n1,2\n3,4\x1A,5\n6,7\n",
         "join(t)\n\nt(a int, b int)\n1,2\n3,4\n\n", ""},
        {"empty_lines_before_and_between_blocks_and_no_final_lf",
         "\n\n\n" + std::string("join(emp, dept)\n\n\n\nemp(id int, name char(20), dept int)\n") +
             "1,'Smith',10\n2,'Jones',20\n\n\n\ndept(dept int, title char(10))\n10,'Sales'",
         EMP_DEPT_OUTPUT, ""},
        {"empty_input", "", "", ""},
        {"only_empty_lines", "\n\n\r\n\n", "", ""},
        {"join_list_of_one_entry_writes_no_result", "join(t)\n\nt(a int)\n1\n",
         "join(t)\n\nt(a int)\n1\n\n", ""},
        {"join_list_rows_are_written_bare", "join(t)\n'x',y\n\nt(a char)\n1\n",
         "join(t)\nx\n\nt(a char)\n'1'\n\n", ""},
        {"header_as_last_line_without_lf_gives_a_table", "join(t)\n\nt(a int)",
         "join(t)\n\nt(a int)\n\n", ""},
        {"header_as_last_line_with_lf", "join(t)\n\nt(a int)\n", "join(t)\n\nt(a int)\n\n", ""},

        // Header lines: every accepted form is written in the one fixed form.
        {"header_forms",
         "j(t)\n\n"
         "emp (id int)\n\n"
         "   emp(id   int,name char(20))\n\n"
         "t(a,int)\n\n"
         "t(a int,\n\n"
         "t(a int b int)\n\n"
         "t(\n\n"
         "t(a int)   \n\n"
         "t(a char(5),b c)\n\n"
         "t(a int)junk x)\n\n"
         "t(a int(, b) int)\n\n"
         "(a int)\n\n"
         "t(a\tb int)\n\n",
         "j(t)\n\n"
         "emp (id int)\n\n"
         "emp(id int, name char(20))\n\n"
         "t(a int)\n\n"
         "t(a int)\n\n"
         "t(a int, b int)\n\n"
         "t()\n\n"
         "t(a int)\n\n"
         "t(a char(5), b c)\n\n"
         "t(a int, junk x)\n\n"
         "t(a int(, b) int)\n\n"
         "(a int)\n\n"
         "t(a\tb int)\n\n",
         ""},

        // Row lines.
        {"row_forms",
         "j(emp)\n\nemp(id int, name char(20), dept int)\n"
         "1,'Smith',10\n"
         "   4,Lee,30\n"
         "5, 'Kim', 40\n"
         "6,'Ng, Jr',50\n"
         "7,'Li'x,60\n"
         "8,,\n"
         "9,''\n"
         "'10'\n"
         "11,a'b,c\n"
         "12,'open,13\n"
         "14,\t'x'\t,15 \n"
         "16,'a%sb\\n',17\n",
         "j(emp)\n\nemp(id int, name char(20), dept int)\n"
         "1,'Smith',10\n"
         "4,'Lee',30\n"
         "5,' 'Kim'', 40\n"
         "6,'Ng', Jr'\n"
         "7,'Li',\n"
         "8,'',\n"
         "9,'',\n"
         "10,'',\n"
         "11,'a'b',c\n"
         "12,'open',13\n"
         "14,'\t'x'\t',15 \n"
         "16,'a%sb\\n',17\n\n",
         ""},
        {"missing_values_are_empty_not_the_previous_row",
         "j(t)\n\nt(a int, b char, c int)\n1,'long value',3\n'x'\n   \n4,'y'\n",
         "j(t)\n\nt(a int, b char, c int)\n1,'long value',3\nx,'',\n,'',\n4,'y',\n\n", ""},
        {"shorter_quoted_value_after_longer_one", "j(t)\n\nt(a char)\n'ab'\n'c'\n",
         "j(t)\n\nt(a char)\n'ab'\n'c'\n\n", ""},
        {"quote_test_is_on_the_first_type_letter",
         "j(t)\n\nt(a Char, b varchar, c c, d cim, e int)\nA,B,C,D,E\n",
         "j(t)\n\nt(a Char, b varchar, c c, d cim, e int)\nA,B,'C','D',E\n\n", ""},
        {"trailing_spaces_and_case_are_kept", "j(t)\n\nT(a int, A int)\nx ,X\n",
         "j(t)\n\nT(a int, A int)\nx ,X\n\n", ""},
        {"longest_line_is_read_whole",
         "j(t)\n\n" + int_columns("t", MAX_COLUMNS) + "\n" +
             repeat(" ", LINE_SIZE - 1 - static_cast<int>(full_row().size())) + full_row() + "\r\n",
         "j(t)\n\n" + int_columns("t", MAX_COLUMNS) + "\n" + full_row() + "\n\n", ""},
        {"texts_at_their_limits",
         "j(" + longest(COLUMN_NAME_SIZE, 'e') + ")\n\n" + longest(TABLE_NAME_SIZE, 'n') + "(" +
             longest(COLUMN_NAME_SIZE, 'c') + " " + longest(COLUMN_TYPE_SIZE, 't') + ")\n" +
             longest(VALUE_SIZE, 'v') + "\n",
         "j(" + longest(COLUMN_NAME_SIZE, 'e') + ")\n\n" + longest(TABLE_NAME_SIZE, 'n') + "(" +
             longest(COLUMN_NAME_SIZE, 'c') + " " + longest(COLUMN_TYPE_SIZE, 't') + ")\n" +
             longest(VALUE_SIZE, 'v') + "\n\n",
         ""},
        {"fifty_columns_and_values",
         "j(t)\n\n" + int_columns("t", MAX_COLUMNS) + "\n" + repeat("1,", MAX_COLUMNS) + "\n",
         "j(t)\n\n" + int_columns("t", MAX_COLUMNS) + "\n" + repeat("1,", MAX_COLUMNS - 1) +
             "1\n\n",
         ""},
        {"seventeen_data_tables_fit",
         "j(t)\n\n" + repeat("t(a int)\n1\n\n", MAX_DATA_TABLES) + "\n\n\n",
         "j(t)\n\n" + repeat("t(a int)\n1\n\n", MAX_DATA_TABLES), ""},

        // Input the tool refuses: a message naming the line, status 1.
        {"line_too_long", "j(t)\n\nt(a int)\n" + std::string(LINE_SIZE, 'x') + "\n", "",
         at_line(4, line_too_long_message()), 1},
        {"line_too_long_by_its_cr",
         "j(t)\n\nt(a int)\n" + std::string(LINE_SIZE - 1, 'x') + "\r\r\n", "",
         at_line(4, line_too_long_message()), 1},
        {"too_many_tables", "j(t)\n\n" + repeat("t(a int)\n1\n\n", MAX_DATA_TABLES + 1), "",
         at_line(2 + 3 * MAX_DATA_TABLES + 1, too_many_tables_message()), 1},
        {"header_without_paren", "j(t)\n\nt a int\n", "", at_line(3, NO_OPENING_PAREN), 1},
        {"header_of_spaces", "j(t)\n\nt(a int)\n\n   \n", "",
         at_line(5, NO_OPENING_PAREN) + line(BLANK_HEADER_HINT), 1},
        {"header_of_a_tab", "j(t)\n\nt(a int)\n\n\t\n", "",
         at_line(5, NO_OPENING_PAREN) + line(BLANK_HEADER_HINT), 1},
        {"header_of_text_gets_no_blank_hint", "j(t)\n\nt(a int)\n\n x \n", "",
         at_line(5, NO_OPENING_PAREN), 1},
        // A list that does not close shows the columns as the reader split them.
        {"list_not_closed", "j(t)\n\nt(a int\n", "",
         at_line(3, COLUMN_LIST_NOT_CLOSED, columns_read_note("'a' 'int'")), 1},
        {"list_of_spaces_not_closed", "j(t)\n\nt(   \n", "",
         at_line(3, COLUMN_LIST_NOT_CLOSED, columns_read_note("''")), 1},
        {"join_list_not_closed", "j(t", "",
         at_line(1, COLUMN_LIST_NOT_CLOSED, columns_read_note("'t'")), 1},
        {"unmatched_paren_in_a_type_carries_over", "j(t)\n\nt(a char(20, b int)\n", "",
         at_line(3, COLUMN_LIST_NOT_CLOSED, columns_read_note("'a' 'char(20', 'b' 'int)'")), 1},
        {"missing_type", "j(t)\n\nt(a)\n", "",
         at_line(3, MISSING_TYPE, quoted("a") + columns_read_note("'a'")), 1},
        {"missing_type_empty_list", "j(t)\n\nt()\n", "",
         at_line(3, MISSING_TYPE, quoted("") + columns_read_note("''")), 1},
        {"missing_type_second_column", "j(t)\n\nt(a int, b)\n", "",
         at_line(3, MISSING_TYPE, quoted("b") + columns_read_note("'a' 'int', 'b'")), 1},
        {"missing_type_after_comma", "j(t)\n\nt(a int,)\n", "",
         at_line(3, MISSING_TYPE, quoted("") + columns_read_note("'a' 'int', ''")), 1},
        // The space before the "," ends "a int" early; the "," then ends an
        // empty name, and "int" is left a column without a type.
        {"space_before_comma_shifts_the_columns", "j(t)\n\nt(a int , b int)\n", "",
         at_line(3, MISSING_TYPE, quoted("int") + columns_read_note("'a' 'int', '' 'b', 'int'")),
         1},
        {"text_after_the_closing_paren", "j(t)\n\nt(a int, b int) trailing junk\n", "",
         at_line(3, TEXT_AFTER_COLUMN_LIST,
                 quoted("trailing junk") +
                     columns_read_note("'a' 'int', 'b' 'int', 'trailing' 'junk'")),
         1},
        {"text_after_the_closing_paren_without_a_type", "j(t)\n\nt(a int) b,\n", "",
         at_line(3, TEXT_AFTER_COLUMN_LIST, quoted("b,") + columns_read_note("'a' 'int', 'b'")), 1},
        {"text_after_the_join_lists_paren", "j(t) u\n\nt(a int)\n", "",
         at_line(1, TEXT_AFTER_COLUMN_LIST, quoted("u") + columns_read_note("'t', 'u'")), 1},
        {"table_name_too_long", "j(t)\n\n" + too_long(TABLE_NAME_SIZE, 'n') + "(a int)\n", "",
         at_line(3, table_name_too_long_message()), 1},
        {"column_name_too_long", "j(t)\n\nt(" + too_long(COLUMN_NAME_SIZE, 'c') + " int)\n", "",
         at_line(3, column_name_too_long_message()), 1},
        {"join_entry_too_long", "j(" + too_long(COLUMN_NAME_SIZE, 'e') + ")\n", "",
         at_line(1, column_name_too_long_message()), 1},
        {"column_type_too_long", "j(t)\n\nt(a " + too_long(COLUMN_TYPE_SIZE, 't') + ")\n", "",
         at_line(3, column_type_too_long_message()), 1},
        {"value_too_long", "j(t)\n\nt(a int)\n1\n'" + too_long(VALUE_SIZE, 'v') + "'\n", "",
         at_line(5, value_too_long_message()), 1},
        {"too_many_columns", "j(t)\n\n" + int_columns("t", MAX_COLUMNS + 1) + "\n", "",
         at_line(3, too_many_columns_message()), 1},
        {"too_many_join_entries", "j(" + repeat("t,", MAX_COLUMNS + 1) + ")\n", "",
         at_line(1, too_many_columns_message()), 1},
        {"too_many_values", "j(t)\n\nt(a int)\n" + repeat("1,", MAX_COLUMNS + 1) + "\n", "",
         at_line(4, too_many_values_message()), 1},

        // Only single-byte text is read: a zero byte anywhere before a
        // Ctrl-Z ends the run at its line; UTF-16 is named as such.
        {"zero_byte_in_a_header", "j(t)\n\nt\0x(a int)\n1\n"s, "", at_line(3, ZERO_BYTE), 1},
        {"zero_byte_in_a_row", "j(t)\n\nt(a int, b int)\n1,2\n3\0,4\n"s, "", at_line(5, ZERO_BYTE),
         1},
        {"zero_byte_alone_on_a_line", "j(t)\n\nt(a int)\n1\n\n\0\n"s, "", at_line(6, ZERO_BYTE), 1},
        {"zero_bytes_leading_the_first_line_are_not_utf16", "\0\0j(t)\n"s, "",
         at_line(1, ZERO_BYTE), 1},
        {"zero_byte_after_ctrl_z_is_not_read", "j(t)\n\nt(a int)\n1\n\x1A\0\n"s,
         "j(t)\n\nt(a int)\n1\n\n", ""},
        {"utf16_little_endian_with_mark", "\xFF\xFEj\0(\0t\0)\0\r\0\n\0"s, "",
         at_line(1, LOOKS_LIKE_UTF16), 1},
        {"utf16_big_endian_with_mark", "\xFE\xFF\0j\0(\0t\0)\0\r\0\n"s, "",
         at_line(1, LOOKS_LIKE_UTF16), 1},
        {"utf16_mark_without_zero_bytes", "\xFF\xFE\x10\x04\n"s, "", at_line(1, LOOKS_LIKE_UTF16),
         1},
        {"utf16_little_endian_without_mark", "j\0(\0t\0)\0\r\0\n\0\r\0\n\0"s, "",
         at_line(1, LOOKS_LIKE_UTF16), 1},
        {"utf16_big_endian_without_mark", "\0j\0(\0t\0)\0\r\0\n"s, "", at_line(1, LOOKS_LIKE_UTF16),
         1},
        // A first line of one character leaves the zero of its line end to
        // the next line.
        {"utf16_little_endian_one_character", "A\0\n\0"s, "", at_line(1, LOOKS_LIKE_UTF16), 1},
        {"utf16_big_endian_one_character", "\0A\0\n"s, "", at_line(1, LOOKS_LIKE_UTF16), 1},
        // Messages show what they quote, and no control byte reaches the
        // terminal: an escape sequence that would set its title shows as
        // text. Lone CR line ends make the whole file one line, of which the
        // message shows the first LONGEST_QUOTED bytes.
        {"control_bytes_in_an_entry_are_shown_escaped", "j(t, \x1b]0;x\x07)\n\nt(a int)\n1\n", "",
         line(TABLE_NOT_FOUND, "\\x1b]0;x\\x07") + line(tables_read_hint({"t"}, false)), 1},
        // A quoted text is cut where a character starts, never within one.
        {"a_long_quoted_text_is_cut_before_a_character",
         "j(t)\n\nt(a int)" + std::string(LONGEST_QUOTED - 1, 'x') + "\xC3\xA9\xC3\xA9\n", "",
         after_list_cut_to("'" + std::string(LONGEST_QUOTED - 1, 'x') + "'..."), 1},
        {"a_long_quoted_text_keeps_a_character_that_ends_at_the_cut",
         "j(t)\n\nt(a int)" + std::string(LONGEST_QUOTED - 2, 'x') + "\xC3\xA9\xC3\xA9\n", "",
         after_list_cut_to("'" + std::string(LONGEST_QUOTED - 2, 'x') + "\xC3\xA9'..."), 1},
        {"lone_cr_line_ends_are_shown_escaped_and_cut_short",
         "j(t, u)\r\rt(a int, b int, c int, d int)\r1,1\r2,2\r3,3\r4,4\r5,5\r6,6\r7,7\r8,8\r9,9\r",
         "",
         at_line(
             1, TEXT_AFTER_COLUMN_LIST,
             "'\\r\\rt(a int, b int, c int, d "
             "int)\\r1,1\\r2,2\\r3,3\\r4,4\\r5,5\\r6,6\\r7,7\\r'... "
             "(beolvasott oszlopok: 't', 'u', '\\r\\rt(a', 'int', 'b', 'int', 'c', 'int', 'd', "
             "'int)\\r1', '1\\r2', '2\\r3', '3\\r4', '4\\r5', '5\\r6', '6\\r7', '7\\r8', '8\\r9', "
             "'9\\r')"),
         1},
        {"utf8_mark_is_part_of_the_join_list_name", "\xEF\xBB\xBFj(t)\n\nt(a int)\n1\n",
         "\xEF\xBB\xBFj(t)\n\nt(a int)\n1\n\n", ""},

        // Joins.
        {"chain_of_three",
         "j(item, cat, stock)\n\n" + ITEM_CAT +
             "stock(label char(20), qty int)\nzinc,500\nsteel,70\n",
         "j(item, cat, stock)\n\n" + ITEM_CAT_OUTPUT +
             "stock(label char(20), qty int)\n'zinc',500\n'steel',70\n\n"
             "result(id int, title char(20), cat int, label char(20), qty int)\n"
             "1,'bolt',10,'steel',70\n1,'bolt',10,'zinc',500\n"
             "3,'washer',10,'steel',70\n3,'washer',10,'zinc',500\n\n",
         ""},
        {"chain_of_three_ending_in_a_product",
         "j(item, cat, stock)\n\n" + ITEM_CAT +
             "stock(label char(10), qty int)\nzinc,500\nsteel,70\n",
         "j(item, cat, stock)\n\n" + ITEM_CAT_OUTPUT +
             "stock(label char(10), qty int)\n'zinc',500\n'steel',70\n\n"
             "result(id int, title char(20), cat int, label char(20), label char(10), qty int)\n"
             "1,'bolt',10,'steel','zinc',500\n1,'bolt',10,'steel','steel',70\n"
             "1,'bolt',10,'zinc','zinc',500\n1,'bolt',10,'zinc','steel',70\n"
             "3,'washer',10,'steel','zinc',500\n3,'washer',10,'steel','steel',70\n"
             "3,'washer',10,'zinc','zinc',500\n3,'washer',10,'zinc','steel',70\n\n",
         ""},
        {"chain_of_four_joins_the_same_table_again",
         "j(a, b, a, b)\n\na(k int, x int)\n1,10\n2,20\n\nb(k int, y int)\n1,100\n1,101\n",
         "j(a, b, a, b)\n\na(k int, x int)\n1,10\n2,20\n\nb(k int, y int)\n1,100\n1,101\n\n"
         "result(k int, x int, y int, x int, y int)\n"
         "1,10,100,10,100\n1,10,100,10,101\n1,10,101,10,100\n1,10,101,10,101\n\n",
         ""},
        {"self_join_on_the_first_column", "j(t, t)\n\nt(a int, b char)\n1,x\n2,y\n1,z\n",
         "j(t, t)\n\nt(a int, b char)\n1,'x'\n2,'y'\n1,'z'\n\n"
         "result(a int, b char, b char)\n1,'x','x'\n1,'x','z'\n2,'y','y'\n1,'z','x'\n1,'z','z'\n\n",
         ""},
        {"right_column_order_decides_the_pair",
         "j(l, r)\n\nl(id int, code char(5))\n1,a\n2,b\n\nr(code char(5), id int)\na,2\nb,1\n",
         "j(l, r)\n\nl(id int, code char(5))\n1,'a'\n2,'b'\n\nr(code char(5), id "
         "int)\n'a',2\n'b',1\n\n"
         "result(id int, code char(5), id int)\n1,'a',2\n2,'b',1\n\n",
         ""},
        {"equal_names_with_other_types_give_a_product",
         "j(l, r)\n\nl(k int)\n1\n2\n\nr(k char)\n1\n",
         "j(l, r)\n\nl(k int)\n1\n2\n\nr(k char)\n'1'\n\nresult(k int, k char)\n1,'1'\n2,'1'\n\n",
         ""},
        {"empty_keys_match_and_unmatched_rows_drop",
         "j(l, r)\n\nl(k int, a int)\n,1\n5,2\n\nr(k int, b int)\n,3\n6,4\n",
         "j(l, r)\n\nl(k int, a int)\n,1\n5,2\n\nr(k int, b int)\n,3\n6,4\n\nresult(k int, a int, "
         "b "
         "int)\n,1,3\n\n",
         ""},
        {"product_with_an_empty_operand", "j(l, r)\n\nl(a int)\n1\n\nr(b int)\n",
         "j(l, r)\n\nl(a int)\n1\n\nr(b int)\n\nresult(a int, b int)\n\n", ""},
        {"operand_without_columns_gives_a_product", "j(l, r)\n\nl(a int)\n1\n2\n\nr(\nx\ny\n",
         "j(l, r)\n\nl(a int)\n1\n2\n\nr()\n\n\n\nresult(a int)\n1\n1\n2\n2\n\n", ""},
        {"duplicate_table_names_pick_the_first",
         "j(t, u)\n\nt(a int)\n1\n\nt(a int)\n2\n\nu(a int)\n1\n2\n",
         "j(t, u)\n\nt(a int)\n1\n\nt(a int)\n2\n\nu(a int)\n1\n2\n\nresult(a int)\n1\n\n", ""},
        {"input_table_named_result", "j(result, u)\n\nresult(a int)\n1\n\nu(a int, b int)\n1,2\n",
         "j(result, u)\n\nresult(a int)\n1\n\nu(a int, b int)\n1,2\n\nresult(a int, b "
         "int)\n1,2\n\n",
         ""},
        // With no name close to it, the hint lists the tables there are, the
        // first few.
        {"missing_table", "j(t, nope)\n\nt(a int)\n1\n", "",
         line(TABLE_NOT_FOUND, "nope") + line(tables_read_hint({"t"}, false)), 1},
        {"missing_table_lists_the_first_tables",
         "j(t1, nope)\n\nt1(a int)\n\nt2(a int)\n\nt3(a int)\n\nt4(a int)\n\nt5(a int)\n\n"
         "t6(a int)\n",
         "",
         line(TABLE_NOT_FOUND, "nope") +
             line(tables_read_hint({"t1", "t2", "t3", "t4", "t5"}, true)),
         1},
        // A near miss gets a second line.
        {"table_name_other_case", "j(T, t)\n\nt(a int)\n1\n", "",
         line(TABLE_NOT_FOUND, "T") + line(similar_table_hint("t")), 1},
        {"space_before_paren_ends_up_in_the_table_name",
         "j(emp, dept)\n\nemp (id int)\n1\n\ndept(id int)\n1\n", "",
         line(TABLE_NOT_FOUND, "emp") + line(similar_table_hint("emp ")), 1},
        {"tab_before_paren_ends_up_in_the_table_name", "j(t, u)\n\nt(a int)\n1\n\nu\t(a int)\n1\n",
         "", line(TABLE_NOT_FOUND, "u") + line(similar_table_hint("u\t")), 1},
        {"empty_entry", "j(t , t)\n\nt(a int)\n1\n", "",
         line(TABLE_NOT_FOUND) + line(EMPTY_ENTRY_HINT), 1},
        {"empty_entry_before_the_closing_paren", "j(t, t,)\n\nt(a int)\n1\n", "",
         line(TABLE_NOT_FOUND) + line(EMPTY_ENTRY_HINT), 1},
        {"no_join_list_first_block_has_rows",
         "emp(id int, name char(20))\n1,x\n\ndept(id int)\n1\n", "",
         line(TABLE_NOT_FOUND, "id") + line(no_join_list_hint("emp")), 1},
        {"no_join_list_first_block_has_types",
         "emp(id int, name char(20))\n\ndept(id int, title char(20))\n1,x\n", "",
         line(TABLE_NOT_FOUND, "id") + line(no_join_list_hint("emp")), 1},
        // A typo of a table's name, in the entry or in the header, names the
        // tables within one or two edits, closest first.
        {"misspelt_entry", "join(emp, dpet)\n\nemp(dept int)\n1\n\ndept(dept int)\n1\n", "",
         line(TABLE_NOT_FOUND, "dpet") + line(misspelt_table_hint({"dept"})), 1},
        {"misspelt_header", "join(emp, dept)\n\nemp(dept int)\n1\n\ndetp(dept int)\n1\n", "",
         line(TABLE_NOT_FOUND, "dept") + line(misspelt_table_hint({"detp"})), 1},
        {"misspelt_closest_first_each_once",
         "j(orders, orders)\n\nodrers9(a int)\n\norder(a int)\n\nx(a int)\n\norderz(a "
         "int)\n\norder(a int)\n",
         "",
         line(TABLE_NOT_FOUND, "orders") +
             line(misspelt_table_hint({"order", "orderz", "odrers9"})),
         1},
        {"two_edits_are_too_many_for_a_short_name", "j(dept, dept)\n\ndxyt(a int)\n", "",
         line(TABLE_NOT_FOUND, "dept") + line(tables_read_hint({"dxyt"}, false)), 1},
        // A header with no empty line before it is read as a row of the
        // table before it; a line of blanks is no empty line.
        {"header_read_as_a_row", "join(emp, dept)\n\nemp(id int)\n1\ndept(dept int)\n10\n", "",
         line(TABLE_NOT_FOUND, "dept") + at_line(5, header_read_as_row_hint("emp")), 1},
        {"header_after_a_line_of_spaces_crlf",
         "join(emp, dept)\r\n\r\nemp(id int)\r\n1\r\n \r\ndept(dept int)\r\n10\r\n", "",
         line(TABLE_NOT_FOUND, "dept") + at_line(6, header_read_as_row_hint("emp")), 1},
        {"header_after_a_line_of_a_tab_with_blanks_before_its_paren",
         "join(emp, dept)\n\nemp(id int)\n1\n\t\n \tdept (dept int)\n10\n", "",
         line(TABLE_NOT_FOUND, "dept") + at_line(6, header_read_as_row_hint("emp")), 1},
        {"join_list_followed_directly_by_a_table",
         "join(emp, dept)\nemp(id int)\n1\n\ndept(id int)\n1\n", "",
         line(TABLE_NOT_FOUND, "emp") + at_line(2, JOIN_LIST_NOT_ENDED), 1},
        {"join_list_followed_directly_by_another_table",
         "\njoin(emp, dept)\nepm(id int)\n1\n\ndept(id int)\n1\n", "",
         line(TABLE_NOT_FOUND, "emp") + at_line(3, JOIN_LIST_NOT_ENDED), 1},
        {"join_list_entry_like_a_type_is_no_data_table", "j(t, int)\n\nt(a int)\n1\n", "",
         line(TABLE_NOT_FOUND, "int") + line(tables_read_hint({"t"}, false)), 1},
        {"entry_result_without_such_table", "j(t, result)\n\nt(a int)\n1\n", "",
         line(TABLE_NOT_FOUND, "result") + line(tables_read_hint({"t"}, false)), 1},
        {"missing_table_reported_before_any_join", "j(t, t, t, nope)\n\nt(a int)\n1\n", "",
         line(TABLE_NOT_FOUND, "nope") + line(tables_read_hint({"t"}, false)), 1},
        {"result_too_wide",
         "j(l, r)\n\n" + int_columns("l", HALF, "a") + "\n\n" +
             int_columns("r", MAX_COLUMNS - HALF + 1, "b") + "\n",
         "", line(result_too_wide_message()), 1},
        {"fifty_result_columns_fit",
         "j(l, r)\n\n" + int_columns("l", HALF, "a") + "\n\n" +
             int_columns("r", MAX_COLUMNS - HALF, "b") + "\n",
         "j(l, r)\n\n" + int_columns("l", HALF, "a") + "\n\n" +
             int_columns("r", MAX_COLUMNS - HALF, "b") + "\n\n" + "result(" +
             column_list(HALF, "a") + ", " + column_list(MAX_COLUMNS - HALF, "b") + ")\n\n",
         ""},
    };
    // Returns a reference to the one static vector, which stays valid for the rest of the program.
    // The tests use each case's name as its test name, so every name must stay unique and hold
    // only letters, digits and underscores.
    return cases;
}
