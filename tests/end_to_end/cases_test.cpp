// The tool run end to end on small input files: each case gives the input
// bytes, the expected output file (line ends written as "\n" here, stored as
// CR LF), the expected console text and the exit status. Every run starts
// with an old output file in place; a failed run must leave it as it was.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

using namespace std::string_literals;

const std::string OLD_OUTPUT = "old output, longer than some of the new ones\r\n";

struct Case {
    const char* name;
    std::string input;
    std::string output;   // "\n" line ends; ignored when status is 1
    std::string console;  // standard output
    int status = 0;
};

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// The columns c0 int, c1 int, ... of a header line.
std::string column_list(int count, const std::string& prefix) {
    std::string list;
    for (int c = 0; c < count; ++c)
        list += (c ? ", " : "") + prefix + std::to_string(c) + " int";
    return list;
}

std::string int_columns(const std::string& name, int count, const std::string& prefix = "c") {
    return name + "(" + column_list(count, prefix) + ")";
}

const std::string EMP_DEPT = R"(join(emp, dept)

emp(id int, name char(20), dept int)
1,'Smith',10
2,'Jones',20

dept(dept int, title char(10))
10,'Sales'
)";

const std::string EMP_DEPT_OUTPUT = R"(join(emp, dept)

emp(id int, name char(20), dept int)
1,'Smith',10
2,'Jones',20

dept(dept int, title char(10))
10,'Sales'

result(id int, name char(20), dept int, title char(10))
1,'Smith',10,'Sales'

)";

const std::string ITEM_CAT = R"(item(id int, title char(20), cat int)
1,bolt,10
2,nut,20
3,washer,10

cat(cat int, label char(20))
10,steel
30,brass
10,zinc

)";

const std::string ITEM_CAT_OUTPUT = R"(item(id int, title char(20), cat int)
1,'bolt',10
2,'nut',20
3,'washer',10

cat(cat int, label char(20))
10,'steel'
30,'brass'
10,'zinc'

)";

const Case CASES[] = {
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
    {"zero_byte_in_header_cuts_the_entry", "j(t)\n\nt\0x(a\0b int, c in\0t)\n1,2\n"s,
     "j(t)\n\nt(a int, c in)\n1,2\n\n", ""},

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
    {"zero_byte_ends_a_row_and_a_zero_first_line_is_empty",
     "j(t)\n\nt(a int, b int)\n1,2\0,3\n\0garbage\nu(x int)\n5\n"s,
     "j(t)\n\nt(a int, b int)\n1,2\n\nu(x int)\n5\n\n", ""},
    {"trailing_spaces_and_case_are_kept", "j(t)\n\nT(a int, A int)\nx ,X\n",
     "j(t)\n\nT(a int, A int)\nx ,X\n\n", ""},
    {"longest_line_is_read_whole",
     "j(t)\n\n" + int_columns("t", 50) + "\n" + repeat(" ", 100) +
         repeat(std::string(99, 'v') + ",", 49) + std::string(99, 'v') + "\r\n",
     "j(t)\n\n" + int_columns("t", 50) + "\n" + repeat(std::string(99, 'v') + ",", 49) +
         std::string(99, 'v') + "\n\n",
     ""},
    {"texts_at_their_limits",
     "j(" + std::string(39, 'e') + ")\n\n" + std::string(31, 'n') + "(" + std::string(39, 'c') +
         " " + std::string(14, 't') + ")\n" + std::string(99, 'v') + "\n",
     "j(" + std::string(39, 'e') + ")\n\n" + std::string(31, 'n') + "(" + std::string(39, 'c') +
         " " + std::string(14, 't') + ")\n" + std::string(99, 'v') + "\n\n",
     ""},
    {"fifty_columns_and_values", "j(t)\n\n" + int_columns("t", 50) + "\n" + repeat("1,", 50) + "\n",
     "j(t)\n\n" + int_columns("t", 50) + "\n" + repeat("1,", 49) + "1\n\n", ""},
    {"seventeen_data_tables_fit", "j(t)\n\n" + repeat("t(a int)\n1\n\n", 17) + "\n\n\n",
     "j(t)\n\n" + repeat("t(a int)\n1\n\n", 17), ""},

    // Input the tool refuses: a message naming the line, status 1.
    {"line_too_long", "j(t)\n\nt(a int)\n" + std::string(5100, 'x') + "\n", "",
     "input.txt:4: tul hosszu sor (legfeljebb 5099 karakter)\n", 1},
    {"line_too_long_by_its_cr", "j(t)\n\nt(a int)\n" + std::string(5099, 'x') + "\r\r\n", "",
     "input.txt:4: tul hosszu sor (legfeljebb 5099 karakter)\n", 1},
    {"too_many_tables", "j(t)\n\n" + repeat("t(a int)\n1\n\n", 18), "",
     "input.txt:54: tul sok tabla (legfeljebb 17 adattabla)\n", 1},
    {"header_without_paren", "j(t)\n\nt a int\n", "",
     "input.txt:3: hianyzik a nyito zarojel a tabla neve utan\n", 1},
    {"header_of_spaces", "j(t)\n\nt(a int)\n\n   \n", "",
     "input.txt:5: hianyzik a nyito zarojel a tabla neve utan\n", 1},
    {"list_not_closed", "j(t)\n\nt(a int\n", "", "input.txt:3: nincs lezarva az oszloplista\n", 1},
    {"list_of_spaces_not_closed", "j(t)\n\nt(   \n", "",
     "input.txt:3: nincs lezarva az oszloplista\n", 1},
    {"join_list_not_closed", "j(t", "", "input.txt:1: nincs lezarva az oszloplista\n", 1},
    {"missing_type", "j(t)\n\nt(a)\n", "", "input.txt:3: hianyzik az oszlop tipusa: a\n", 1},
    {"missing_type_empty_list", "j(t)\n\nt()\n", "", "input.txt:3: hianyzik az oszlop tipusa: \n",
     1},
    {"missing_type_second_column", "j(t)\n\nt(a int, b)\n", "",
     "input.txt:3: hianyzik az oszlop tipusa: b\n", 1},
    {"missing_type_after_comma", "j(t)\n\nt(a int,)\n", "",
     "input.txt:3: hianyzik az oszlop tipusa: \n", 1},
    {"table_name_too_long", "j(t)\n\n" + std::string(32, 'n') + "(a int)\n", "",
     "input.txt:3: tul hosszu tablanev (legfeljebb 31 karakter)\n", 1},
    {"column_name_too_long", "j(t)\n\nt(" + std::string(40, 'c') + " int)\n", "",
     "input.txt:3: tul hosszu oszlopnev (legfeljebb 39 karakter)\n", 1},
    {"join_entry_too_long", "j(" + std::string(40, 'e') + ")\n", "",
     "input.txt:1: tul hosszu oszlopnev (legfeljebb 39 karakter)\n", 1},
    {"column_type_too_long", "j(t)\n\nt(a " + std::string(15, 't') + ")\n", "",
     "input.txt:3: tul hosszu oszloptipus (legfeljebb 14 karakter)\n", 1},
    {"value_too_long", "j(t)\n\nt(a int)\n1\n'" + std::string(100, 'v') + "'\n", "",
     "input.txt:5: tul hosszu ertek (legfeljebb 99 karakter)\n", 1},
    {"too_many_columns", "j(t)\n\n" + int_columns("t", 51) + "\n", "",
     "input.txt:3: tul sok oszlop (legfeljebb 50)\n", 1},
    {"too_many_join_entries", "j(" + repeat("t,", 51) + ")\n", "",
     "input.txt:1: tul sok oszlop (legfeljebb 50)\n", 1},
    {"too_many_values", "j(t)\n\nt(a int)\n" + repeat("1,", 51) + "\n", "",
     "input.txt:4: tul sok ertek (legfeljebb 50)\n", 1},

    // Joins.
    {"chain_of_three",
     "j(item, cat, stock)\n\n" + ITEM_CAT + "stock(label char(20), qty int)\nzinc,500\nsteel,70\n",
     "j(item, cat, stock)\n\n" + ITEM_CAT_OUTPUT +
         "stock(label char(20), qty int)\n'zinc',500\n'steel',70\n\n"
         "result(id int, title char(20), cat int, label char(20), qty int)\n"
         "1,'bolt',10,'steel',70\n1,'bolt',10,'zinc',500\n"
         "3,'washer',10,'steel',70\n3,'washer',10,'zinc',500\n\n",
     ""},
    {"chain_of_three_ending_in_a_product",
     "j(item, cat, stock)\n\n" + ITEM_CAT + "stock(label char(10), qty int)\nzinc,500\nsteel,70\n",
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
     "j(l, r)\n\nl(id int, code char(5))\n1,'a'\n2,'b'\n\nr(code char(5), id int)\n'a',2\n'b',1\n\n"
     "result(id int, code char(5), id int)\n1,'a',2\n2,'b',1\n\n",
     ""},
    {"equal_names_with_other_types_give_a_product", "j(l, r)\n\nl(k int)\n1\n2\n\nr(k char)\n1\n",
     "j(l, r)\n\nl(k int)\n1\n2\n\nr(k char)\n'1'\n\nresult(k int, k char)\n1,'1'\n2,'1'\n\n", ""},
    {"empty_keys_match_and_unmatched_rows_drop",
     "j(l, r)\n\nl(k int, a int)\n,1\n5,2\n\nr(k int, b int)\n,3\n6,4\n",
     "j(l, r)\n\nl(k int, a int)\n,1\n5,2\n\nr(k int, b int)\n,3\n6,4\n\nresult(k int, a int, b "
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
     "j(result, u)\n\nresult(a int)\n1\n\nu(a int, b int)\n1,2\n\nresult(a int, b int)\n1,2\n\n",
     ""},
    {"missing_table", "j(t, nope)\n\nt(a int)\n1\n", "", "Nem talalhato a tabla: nope\n", 1},
    {"table_name_other_case", "j(T, t)\n\nt(a int)\n1\n", "", "Nem talalhato a tabla: T\n", 1},
    {"empty_entry", "j(t , t)\n\nt(a int)\n1\n", "", "Nem talalhato a tabla: \n", 1},
    {"entry_result_without_such_table", "j(t, result)\n\nt(a int)\n1\n", "",
     "Nem talalhato a tabla: result\n", 1},
    {"missing_table_reported_before_any_join", "j(t, t, t, nope)\n\nt(a int)\n1\n", "",
     "Nem talalhato a tabla: nope\n", 1},
    {"result_too_wide",
     "j(l, r)\n\n" + int_columns("l", 25, "a") + "\n\n" + int_columns("r", 26, "b") + "\n", "",
     "Az eredmeny tul sok oszlopbol allna (legfeljebb 50)\n", 1},
    {"fifty_result_columns_fit",
     "j(l, r)\n\n" + int_columns("l", 25, "a") + "\n\n" + int_columns("r", 25, "b") + "\n",
     "j(l, r)\n\n" + int_columns("l", 25, "a") + "\n\n" + int_columns("r", 25, "b") + "\n\n" +
         "result(" + column_list(25, "a") + ", " + column_list(25, "b") + ")\n\n",
     ""},
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class EndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(EndToEnd, WritesExactBytes) {
    const Case& c = GetParam();
    ScratchDir dir;
    write_file(dir.file("input.txt"), c.input);
    write_file(dir.file("output.txt"), OLD_OUTPUT);
    const ToolRun run = run_tool({"input.txt", "output.txt"}, dir.path());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.console);
    EXPECT_EQ(run.err, "");
    const std::string expected = c.status == 0 ? crlf(c.output) : OLD_OUTPUT;
    EXPECT_EQ(read_file(dir.file("output.txt")), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
