// kotelix --check INPUT: the report of each kind of line, the command line
// that asks for it. That a check agrees with the run on every case of the
// case table is in cases_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "format/limits.h"
#include "messages/messages.h"
#include "support/test_support.h"

namespace {

// The option text as a std::string, so that it can be the first argument of a tool run and, in
// AFileNamedCheckIsReachedWithItsFolder, also a file name.
const std::string CHECK(CHECK_OPTION);

// Console lines, each ended by a line feed.
std::string lines(const std::vector<std::string>& texts) {
    // An empty list gives an empty string; {"a", "b"} gives "a\nb\n", so the last line also ends
    // with a line feed, as console output does.
    std::string out;
    for (const std::string& text : texts)
        out += text + "\n";
    return out;
}

// A check's report; when the run fails (status 1), what follows the lines
// of the run's own message, which the test takes from a run.
struct CheckCase {
    // Becomes the end of the test's name through the name generator of INSTANTIATE_TEST_SUITE_P.
    const char* name;
    // The bytes written to input.txt before the check runs.
    std::string input;
    // With status 0 this is the whole console output; otherwise only the part after the run's
    // message.
    std::string report;
    // The exit status the check must give; 1 also makes the test run the tool plainly to get its
    // message.
    int status = 0;
};

// The input's name in every case: the report names it before a line number.
constexpr std::string_view INPUT = "input.txt";

// Joins the quoted entries with ", " and passes their count with them; the expected list for "a",
// "b" is "'a', 'b'", as AFileNamedCheckIsReachedWithItsFolder spells out.
std::string join_list(long line, const std::vector<std::string>& entries) {
    std::string quoted_list;
    for (const std::string& entry : entries)
        quoted_list += (quoted_list.empty() ? "" : ", ") + ::quoted(entry);
    return check_join_list_line(INPUT, line, static_cast<int>(entries.size()), quoted_list);
}

// Fixes the input's name to INPUT so that each case gives only the line, kind, table and count.
std::string warning(long line, CheckWarning kind, std::string_view table, long count) {
    return check_warning(INPUT, line, kind, table, count);
}

// A product of the most tables, each of one column and 20 rows: more result
// rows than 64 bits count.
CheckCase product_of_the_most_tables() {
    constexpr int ROWS = 20;
    std::vector<std::string> entries;
    std::string tables;
    std::vector<std::string> table_lines;
    for (int t = 1; t <= MAX_DATA_TABLES; ++t) {
        // Names t1, t2, ... with columns c1, c2, ..., so that no two tables share a column and
        // each step can only be a product.
        const std::string name = std::string(1, 't').append(std::to_string(t));
        const std::string column = std::string(1, 'c').append(std::to_string(t)) + " int";
        entries.push_back(name);
        table_lines.push_back(
            check_table_line(INPUT, 3 + (t - 1) * (ROWS + 2), name, 1, column, ROWS));
        // The block text: header, the values 0 to 19 one per line, then the blank line that ends
        // the block.
        tables += name + "(" + column + ")\n";
        for (int r = 0; r < ROWS; ++r)
            tables += std::to_string(r) + "\n";
        tables += "\n";
    }
    // The join list is written bare, while join_list gives the report's quoted form of the same
    // entries.
    std::string list;
    for (const std::string& entry : entries)
        list += (list.empty() ? "" : ", ") + entry;
    // The report's order: the join list, then one line per table, then one line per product step,
    // then the result.
    std::vector<std::string> report = {join_list(1, entries)};
    report.insert(report.end(), table_lines.begin(), table_lines.end());
    // Step 1 takes t1 and t2 together; each later table t is its own step t - 1, so t3 is step 2.
    report.push_back(check_product_line(1, check_first_operands("t1", "t2")));
    for (int t = 3; t <= MAX_DATA_TABLES; ++t)
        report.push_back(check_product_line(
            t - 1, check_later_operands(std::string(1, 't').append(std::to_string(t)))));
    // The expected count is UINT64_MAX with the flag true, since 20 rows to the power of the table
    // count pass 64 bits.
    report.push_back(check_result_line(UINT64_MAX, true, MAX_DATA_TABLES));
    return {"product_of_the_most_tables_counts_past_64_bits", "j(" + list + ")\n\n" + tables,
            lines(report)};
}

std::vector<CheckCase> check_cases() {
    using W = CheckWarning;
    // In type_mismatch_gives_a_product, emp's 3 rows times dept's 2 give the 6 result rows,
    // because dept int and dept char(5) differ in type. The last three cases expect status 1, and
    // their report holds only what the check adds after the run's own message.
    return {
        {"type_mismatch_gives_a_product",
         "join(emp, dept)\n\n"
         "emp(id int, name char(20), dept int)\n1,'Smith',10\n2,'Jones',20\n3,'Kiss',10\n\n"
         "dept(dept char(5), title char(10))\n10,'Sales'\n20,'Research'\n",
         lines({join_list(1, {"emp", "dept"}),
                check_table_line(INPUT, 3, "emp", 3, "id int, name char(20), dept int", 3),
                check_table_line(INPUT, 8, "dept", 2, "dept char(5), title char(10)", 2),
                check_product_line(1, check_first_operands("emp", "dept")),
                check_type_differs_line(1, "dept int", "dept char(5)"),
                check_result_line(6, false, 5)})},
        {"chain_on_column_pairs",
         "j(item, cat, stock)\n\n"
         "item(id int, title char(20), cat int)\n1,bolt,10\n2,nut,20\n3,washer,10\n\n"
         "cat(cat int, label char(20))\n10,steel\n30,brass\n10,zinc\n\n"
         "stock(label char(20), qty int, id char)\nzinc,500,a\nsteel,70,b\n",
         lines({join_list(1, {"item", "cat", "stock"}),
                check_table_line(INPUT, 3, "item", 3, "id int, title char(20), cat int", 3),
                check_table_line(INPUT, 8, "cat", 2, "cat int, label char(20)", 3),
                check_table_line(INPUT, 13, "stock", 3, "label char(20), qty int, id char", 2),
                check_equi_join_line(1, check_first_operands("item", "cat"), "cat int"),
                check_equi_join_line(2, check_later_operands("stock"), "label char(20)"),
                check_type_differs_line(2, "id int", "id char"), check_result_line(4, false, 6),
                warning(13, W::unknown_type, "stock", 1)})},
        {"one_entry_joins_nothing", "join(t)\n\nt(a int)\n1\n",
         lines({join_list(1, {"t"}), check_table_line(INPUT, 3, "t", 1, "a int", 1),
                std::string(CHECK_NO_JOIN)})},
        {"empty_input", "", lines({std::string(CHECK_NO_JOIN)})},
        // Each kind once or more, in line order across kinds and tables.
        {"warnings_in_line_order",
         "join(emp, dept)\n\n"
         "emp(id int, name char(20), dept int)\n1,'Smith',10\n2,'Jones'\n3;'Kiss';10\n4\n \t\n\n"
         "dept(dept int, title char(10))\n\"10\";\"Sales\"\n10,'Sales'\n",
         lines({join_list(1, {"emp", "dept"}),
                check_table_line(INPUT, 3, "emp", 3, "id int, name char(20), dept int", 5),
                check_table_line(INPUT, 10, "dept", 2, "dept int, title char(10)", 2),
                check_equi_join_line(1, check_first_operands("emp", "dept"), "dept int"),
                check_result_line(1, false, 4), warning(5, W::short_row, "emp", 2),
                warning(6, W::spreadsheet_row, "emp", 1), warning(8, W::blank_row, "emp", 1),
                warning(11, W::spreadsheet_row, "dept", 1),
                warning(11, W::key_not_plain_row, "dept", 1)})},
        // A failed run's message comes first; what the rows showed follows.
        {"blank_line_before_a_table_fails_and_says_why",
         "join(emp, dept)\n\nemp(id int, dept int)\n1,10\n \ndept(dept int, title char(10))\n"
         "10,'Sales'\n",
         lines({warning(5, W::blank_row, "emp", 1), warning(6, W::header_like_row, "emp", 1)}), 1},
        {"table_right_after_the_join_list", "join(emp, dept)\nemp(id int)\n1\n\ndept(id int)\n1\n",
         lines({warning(2, W::header_like_row, "join", 1)}), 1},
        product_of_the_most_tables(),
    };
}

// An input that a run takes without a word but whose data it loses or
// changes: the result line of its check, then its warnings, the last lines.
struct LossCase {
    // The name of the case, used as the test's name.
    const char* name;
    // The input file's whole text, which both the check and the plain run read.
    std::string input;
    // The check's result line, which must come right before the warnings.
    std::string result;
    // The expected warnings in order; when empty, the result line must be the last line.
    std::vector<std::string> warnings;
};

std::vector<LossCase> loss_cases() {
    using W = CheckWarning;
    using namespace std::string_literals;
    const std::string b = "\nb(k int)\n1\n";
    return {
        {"more_values_than_columns",
         "j(a, b)\n\na(k int)\n1,2\n3\n4,5,6\n"s + b,
         check_result_line(1, false, 1),
         {warning(4, W::long_row, "a", 2), warning(4, W::not_read_back, "a", 2)}},
        {"a_character_after_a_closing_apostrophe",
         "j(a, b)\n\na(k int, n char(9))\n1,'Li'x\n2,'O''Brien'\n3,'Smith' ,w\n4,'ok'\n"s + b,
         check_result_line(1, false, 2),
         {warning(4, W::after_quote_row, "a", 3), warning(4, W::not_read_back, "a", 3)}},
        {"a_csv_field",
         "j(a, b)\n\na(k int, n char(20), c char(9))\n1,\"Kovacs, Adam\",Pest\n"
         "2, \"x\",y\n3,'\"q\"',z\n"s +
             b,
         check_result_line(1, false, 3),
         {warning(4, W::csv_row, "a", 2), warning(4, W::not_read_back, "a", 1)}},
        {"a_header_without_types",
         "j(orders, b)\n\norders(order_id,customer)\n1,Anna\n\nb(k int, v varchar)\n1,x\n",
         check_result_line(1, false, 3),
         {warning(3, W::unknown_type, "orders", 1), warning(4, W::long_row, "orders", 1),
          warning(4, W::not_read_back, "orders", 1), warning(6, W::unknown_type, "b", 1)}},
        // As --from-csv writes them: bare, read whole, but a run writes them
        // between apostrophes, where each would end at its apostrophe.
        {"an_apostrophe_in_a_value_written_between_apostrophes",
         "j(a, b)\n\na(k int, n char(9))\n1,O'Brien\n2,D'Arcy\n3,'Kiss'\n"s + b,
         check_result_line(1, false, 2),
         {warning(4, W::quoted_apostrophe_row, "a", 2), warning(4, W::not_read_back, "a", 2)}},
        // An empty value alone in its row is written as an empty line, which
        // would end the block.
        {"a_row_written_as_an_empty_line",
         "j(a, b)\n\na(k int)\n1\n''\n"s + b,
         check_result_line(1, false, 1),
         {warning(5, W::not_read_back, "a", 1)}},
        {"lines_after_a_ctrl_z",
         "j(a, b)\n\na(k int)\n1\n"s + b + "\x1A" + "2\n3\n",
         check_result_line(1, false, 1),
         {warning(8, W::unread_after_ctrl_z, "b", 2)}},
        {"a_ctrl_z_within_a_line",
         "j(a, b)\n\na(k int)\n1\n"s + b + "1\x1A" + "2\n3",
         check_result_line(2, false, 1),
         {warning(8, W::unread_after_ctrl_z, "b", 2)}},
        {"a_ctrl_z_last_loses_nothing",
         "j(a, b)\n\na(k int)\n1\n"s + b + "\x1A",
         check_result_line(1, false, 1),
         {}},
        {"a_result_of_an_earlier_run",
         "j(a, b)\n\na(k int)\n1\n"s + b + "\nresult(k int)\n1\n",
         check_result_line(1, false, 1),
         {warning(9, W::result_table, "result", 1)}},
        {"a_second_block_of_a_name",
         "j(a, b)\n\na(k int)\n1\n"s + b + "\na(k int)\n2\n",
         check_result_line(1, false, 1),
         {warning(9, W::repeated_table, "a", 1)}},
        {"a_name_no_entry_can_name",
         "j(a, b)\n\na(k int)\n1\n"s + b + "\nmy orders(x int)\n1\n",
         check_result_line(1, false, 1),
         {warning(9, W::unnameable_table, "my orders", 1)}},
        // Only the int columns joined on: v is written as read, and a char
        // key compares as text by its nature. Blanks before a row's first
        // value are skipped: " 1" is 1.
        // Windows-1250: "szekhely" with an e acute (0xE9) in a header, then
        // an o double acute (0xF5) in a later value; told once, at the first.
        {"a_windows_1250_header",
         "j(a, b)\n\na(k int, sz\xE9khely char(9))\n1,'Gy\xF5r'\n"s + b,
         check_result_line(1, false, 2),
         {warning(3, W::not_utf8, "a", 12)}},
        {"a_windows_1250_value_on_a_later_line",
         "j(a, b)\n\na(k int, v char(9))\r\n1,x\r\n2,'P\xE9"
         "cs'\n"s +
             b,
         check_result_line(1, false, 2),
         {warning(5, W::not_utf8, "a", 5)}},
        // Cut short, overlong, a surrogate: not UTF-8 either.
        {"a_sequence_cut_short_in_the_last_table",
         "j(a, b)\n\na(k int)\n1\n\nb(k int, v char(4))\n1,\xC3\n"s,
         check_result_line(1, false, 2),
         {warning(7, W::not_utf8, "b", 3)}},
        {"an_overlong_slash",
         "j(a, b)\n\na(k int, v char(3))\n1,\xC0\xAF\n"s + b,
         check_result_line(1, false, 2),
         {warning(4, W::not_utf8, "a", 3)}},
        {"a_surrogate",
         "j(a, b)\n\na(k int, v char(3))\n1,\xED\xA0\x80\n"s + b,
         check_result_line(1, false, 2),
         {warning(4, W::not_utf8, "a", 3)}},
        {"accents_in_utf8_say_nothing",
         "j(a, b)\n\na(k int, sz\xC3\xA9khely char(9))\n1,'Gy\xC5\x91r \xF0\x9F\x98\x80'\n"s + b,
         check_result_line(1, false, 2),
         {}},
        // What follows a Ctrl-Z is not read, so not looked at.
        {"bytes_after_a_ctrl_z_are_not_looked_at",
         "j(a, b)\n\na(k int)\n1\n"s + b + "\x1A\xE9\n",
         check_result_line(1, false, 1),
         {warning(8, W::unread_after_ctrl_z, "b", 1)}},
        {"int_keys_that_are_not_plain_numbers",
         "j(a, b, c)\n\na(k int, v int)\n01,007\n1,007\n+1,1\n 1,1\n,2\n\n"
         "b(k int, s char(3))\n1,01\n-0,x\n0,x\n-5,x\n\nc(s char(3))\n01\n",
         check_result_line(2, false, 3),
         {warning(4, W::key_not_plain_row, "a", 2), warning(12, W::key_not_plain_row, "b", 1)}},
    };
}

// Each LossCase runs as its own test in this fixture, under the case's name.
class CheckWarnings : public ::testing::TestWithParam<LossCase> {};

TEST_P(CheckWarnings, NameEveryLossInSilence) {
    const LossCase& c = GetParam();
    ScratchDir dir;
    // The name must match INPUT, since the expected lines name the input that way.
    write_file(dir.file("input.txt"), c.input);
    const ToolRun check = run_tool({CHECK, "input.txt"}, dir.path());
    EXPECT_EQ(check.status, 0);
    // Only the tail is compared, so the join list and table lines before it may be anything; the
    // result line and the warnings must be last, in this order.
    std::vector<std::string> tail = {c.result};
    tail.insert(tail.end(), c.warnings.begin(), c.warnings.end());
    // On failure the check's whole output is printed, to show which line differs.
    EXPECT_TRUE(check.out.ends_with(lines(tail))) << check.out;
    // The run takes the same input without a word.
    const ToolRun run = run_tool({"input.txt", "output.txt"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckWarnings, ::testing::ValuesIn(loss_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Each CheckCase runs as its own test in this fixture, under the case's name.
class CheckReport : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckReport, TellsWhatTheRunWouldDo) {
    const CheckCase& c = GetParam();
    ScratchDir dir;
    write_file(dir.file("input.txt"), c.input);
    const ToolRun check = run_tool({CHECK, "input.txt"}, dir.path());
    // The folder must hold only input.txt after the check, so a check writes no output file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    EXPECT_EQ(check.status, c.status);
    // Even a failing check writes nothing to standard error; its messages go to standard output.
    EXPECT_EQ(check.err, "");
    if (c.status == 0) {
        EXPECT_EQ(check.out, c.report);
    } else {
        // The run is made only for failing cases; the check's output must be the run's message
        // followed by the case's report.
        const ToolRun run = run_tool({"input.txt", "output.txt"}, dir.path());
        EXPECT_EQ(run.status, 1);
        // A failing case whose run printed nothing would let the comparison below pass on the
        // report alone, so an empty message is an error.
        EXPECT_FALSE(run.out.empty());
        EXPECT_EQ(check.out, run.out + c.report);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckReport, ::testing::ValuesIn(check_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The usage text and its example, each as one console line.
const std::string USAGE = lines({std::string(USAGE_MESSAGE), std::string(USAGE_EXAMPLE)});
// The smallest input that joins: two tables that share the int column k.
const std::string JOINABLE = "j(a, b)\n\na(k int)\n1\n\nb(k int, v char)\n1,x\n";

TEST(CheckCommandLine, TakesExactlyOneFileName) {
    ScratchDir dir;
    write_file(dir.file("in.txt"), JOINABLE);
    // Tries no file name and two file names; either must give status 1 with the usage and the
    // check's help.
    for (const auto& args :
         {std::vector<std::string>{CHECK}, std::vector<std::string>{CHECK, "in.txt", "out.txt"}}) {
        const ToolRun run = run_tool(args, dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, USAGE + lines({std::string(CHECK_HELP)}));
    }
    // Checked once, after both runs, so that neither call took out.txt as an output to write.
    EXPECT_FALSE(file_exists(dir.file("out.txt")));
}

// A file named like the option can be reached with a "./" prefix.
TEST(CheckCommandLine, AFileNamedCheckIsReachedWithItsFolder) {
    ScratchDir dir;
    write_file(dir.file(CHECK), JOINABLE);
    // With the prefix, the name is read as an input file rather than as the option, so a plain run
    // joins it into out.txt.
    const ToolRun joined = run_tool({"./" + CHECK, "out.txt"}, dir.path());
    EXPECT_EQ(joined.status, 0);
    // The output repeats the input with the char value between apostrophes, adds the result table,
    // and uses CRLF line ends.
    EXPECT_EQ(read_file(dir.file("out.txt")),
              crlf("j(a, b)\n\na(k int)\n1\n\nb(k int, v char)\n1,'x'\n\n"
                   "result(k int, v char)\n1,'x'\n\n"));
    const ToolRun checked = run_tool({CHECK, "./" + CHECK}, dir.path());
    EXPECT_EQ(checked.status, 0);
    // Keeps the first line with its line feed. If there is no line feed, npos + 1 wraps to 0 and
    // the substring is empty, which then fails the comparison.
    EXPECT_EQ(checked.out.substr(0, checked.out.find('\n') + 1),
              lines({check_join_list_line("./" + CHECK, 1, 2, "'a', 'b'")}));
}

TEST(CheckCommandLine, AnInputThatCannotBeOpenedGetsTheRunsMessage) {
    ScratchDir dir;
    // A file that does not exist and a folder, which cannot be read as an input.
    for (const char* name : {"missing.txt", "."}) {
        const ToolRun check = run_tool({CHECK, name}, dir.path());
        const ToolRun run = run_tool({name, "output.txt"}, dir.path());
        EXPECT_EQ(check.status, 1);
        // The message is the not-opened text followed by the name as given, on its own line.
        EXPECT_TRUE(check.out.starts_with(std::string(INPUT_NOT_OPENED) + name + "\n")) << name;
        // The check's whole output matches the plain run's, so the check adds nothing after that
        // message.
        EXPECT_EQ(check.out, run.out) << name;
    }
}

}  // namespace
