// Every text the tool writes to the console has its home here. The messages
// about a limit are built from the constant that sets the limit, so that a
// changed limit changes its message too. The reader and the planner say what
// is wrong as a Problem (problem/problem.h), which problem_lines() puts into
// words; the driver, the tests and the release check (through
// tests/support/print_messages.cpp) take every text from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/shown_text.h"
#include "platform/file_facts.h"
#include "problem/problem.h"

// "<what> (legfeljebb <limit>[ <unit>])": how every message states a limit.
std::string at_most(std::string_view what, int limit, std::string_view unit = {});

// The two usage lines; the first ends with a space.
inline constexpr std::string_view USAGE_MESSAGE =
    "A parancssorban meg kell adni az input es az output fajlt. Pl.: ";
inline constexpr std::string_view USAGE_EXAMPLE = "kotelix input.txt output.txt";
// The option that checks an input instead of joining it, as the first of
// exactly two arguments.
inline constexpr std::string_view CHECK_OPTION = "--check";
// The line of --help about CHECK_OPTION; a --check without its one file
// name gets it after the usage lines.
inline constexpr std::string_view CHECK_HELP =
    "--check input.txt: beolvassa az inputot, es kiirja, mit csinalna a futas; fajlt nem ir";
// The options that turn CSV files into an input file and an input's tables
// and result into CSV files, as the first argument; a wrong count of
// arguments gets their help line after the usage lines.
inline constexpr std::string_view FROM_CSV_OPTION = "--from-csv";
inline constexpr std::string_view FROM_CSV_HELP =
    "--from-csv output.txt a.csv b.csv ...: a CSV fajlokbol inputot ir, a tablalista a fajlok "
    "sorrendjeben nevezi meg a tablakat";
inline constexpr std::string_view TO_CSV_OPTION = "--to-csv";
inline constexpr std::string_view TO_CSV_HELP =
    "--to-csv input.txt mappa: a beolvasott tablakat es az eredmenyt CSV fajlokba irja "
    "(mappa/<tabla>.csv, mappa/result.csv); a mappa uj vagy ures legyen";
// The same folder, its files as a spreadsheet set to Hungarian opens them.
inline constexpr std::string_view TO_EXCEL_CSV_OPTION = "--to-excel-csv";
inline constexpr std::string_view TO_EXCEL_CSV_HELP =
    "--to-excel-csv input.txt mappa: mint a --to-csv, de ahogy a magyar Excel megnyitja: "
    "pontosvesszo az ertekek kozott, BOM a fajl elejen";
// The join rule in one line, after the usage lines when --help asked for
// them.
inline constexpr std::string_view JOIN_RULE_HELP =
    "Osszekapcsolas balrol jobbra: az elso oszloppar menten, amelynek neve es tipusa is egyezik "
    "(char(20) es char(12) mas tipus); ha nincs ilyen, minden sor minden sorral";
// The environment variable that sets how many threads a run uses.
inline constexpr std::string_view THREADS_VARIABLE = "KOTELIX_THREADS";
// After the usage lines when --help asked for them: one line per option, in
// the order the manual lists them (a new option gets its line here), the
// threads line (threads_help_message), then where the manual is.
inline constexpr std::string_view HELP_OPTIONS[] = {
    "-h, --help: kiirja ezt a leirast",
    "-V, --version: kiirja a verziot",
    CHECK_HELP,
    FROM_CSV_HELP,
    TO_CSV_HELP,
    TO_EXCEL_CSV_HELP,
};
// An argument that starts with "--", is no option and names no file; the
// option lines (HELP_OPTIONS) follow it.
std::string unknown_option_message(std::string_view argument);
inline constexpr std::string_view MANUAL_POINTER =
    "Reszletek: man kotelix (Windowson a zipben: kotelix.txt)";

// Followed by a file name, a column name between apostrophes or a join list
// entry.
inline constexpr std::string_view INPUT_NOT_OPENED = "Nem sikerult megnyitni az input fajlt: ";
inline constexpr std::string_view INPUT_NOT_READ = "Nem sikerult beolvasni az input fajlt: ";
inline constexpr std::string_view INPUT_CHANGED = "Az input fajl megvaltozott olvasas kozben: ";
inline constexpr std::string_view OUTPUT_NOT_OPENED = "Nem sikerult megnyitni az output fajlt: ";
inline constexpr std::string_view OUTPUT_NOT_WRITTEN = "Nem sikerult kiirni az output fajlt: ";
// The folder of --to-csv: not made beside its name, its name taken by what
// it may not replace, or not put in its place at the end; each followed by
// the folder's name, the first and the last by a reason line.
inline constexpr std::string_view OUTPUT_FOLDER_NOT_MADE =
    "Nem sikerult letrehozni az output mappat: ";
inline constexpr std::string_view OUTPUT_FOLDER_NOT_EMPTY =
    "Az output mappa mar letezik, es nem ures: ";
inline constexpr std::string_view OUTPUT_FOLDER_IS_FILE =
    "Az output mappa neven mar egy fajl all: ";
inline constexpr std::string_view OUTPUT_FOLDER_NOT_PLACED =
    "Nem sikerult a helyere tenni az output mappat: ";
// After OUTPUT_NOT_WRITTEN and its reason, when the new file could not take
// the output's place: followed by the new file that holds the whole output.
inline constexpr std::string_view OUTPUT_KEPT_IN = "A teljes output ebben a fajlban maradt: ";
inline constexpr std::string_view TABLE_NOT_FOUND = "Nem talalhato a tabla: ";
inline constexpr std::string_view MISSING_TYPE = "hianyzik az oszlop tipusa: ";

inline constexpr std::string_view NO_OPENING_PAREN = "hianyzik a nyito zarojel a tabla neve utan";
// The second line after NO_OPENING_PAREN when the line holds blanks alone.
inline constexpr std::string_view BLANK_HEADER_HINT =
    "A sorban csak szokoz vagy tabulator all: nem ures sor, ezert tablafejnek szamit (ures sorra "
    "kell javitani vagy torolni)";
inline constexpr std::string_view COLUMN_LIST_NOT_CLOSED = "nincs lezarva az oszloplista";
// Followed by the text after the ")" that closed the list, between
// apostrophes.
inline constexpr std::string_view TEXT_AFTER_COLUMN_LIST =
    "szoveg all az oszloplista zaro zarojele utan: ";

// The second line after TABLE_NOT_FOUND when the join list holds an empty entry.
inline constexpr std::string_view EMPTY_ENTRY_HINT =
    "A tablalistaban ures nev all (szokoz a vesszo elott, ket vesszo egymas utan vagy vesszo a "
    "zaro zarojel elott)";
// Input that is not single-byte text.
inline constexpr std::string_view ZERO_BYTE =
    "nulla bajt a sorban: az input csak szoveges fajl lehet";
inline constexpr std::string_view LOOKS_LIKE_UTF16 =
    "a fajl UTF-16 kodolasunak latszik: egybajtos szovegkent kell menteni";

// Begins the second line after a message about a file that could not be
// opened or written: why.
inline constexpr std::string_view REASON = "Oka: ";
// After REASON, when the output of --from-csv is one of its CSV files, or
// is named as a CSV file is: the output name was likely left out.
inline constexpr std::string_view OUTPUT_IS_CSV_INPUT_REASON =
    "az output az egyik beolvasando CSV fajl: a --from-csv elso fajlneve az output, amelyet "
    "felulirna (helyesen: kotelix --from-csv OUTPUT.txt A.csv B.csv ...)";
inline constexpr std::string_view OUTPUT_NAMED_CSV_REASON =
    "az output neve .csv-re vegzodik, de a --from-csv kotelix szovegfajlt ir, nem CSV-t: "
    "talan kimaradt az output neve (helyesen: kotelix --from-csv OUTPUT.txt A.csv B.csv ...)";
// After REASON, when the output is the input and a Ctrl-Z ended the input
// with lines after it, which were not read.
inline constexpr std::string_view UNREAD_INPUT_REASON =
    "az output maga az input, amelyben egy Ctrl-Z bajt utan meg sorok allnak: ezeket a futas nem "
    "olvasta be, es a felulirassal elvesznenek";
// After REASON, when the output is the input and rows read would not read
// back the same from it: LOST_ROWS_REASON, the count, LOST_ROWS_COUNTED,
// the table and the first row's place, and LOST_ROWS_KEPT; a third line
// says why (row_loss_words()).
inline constexpr std::string_view LOST_ROWS_REASON = "az output maga az input, de ";
inline constexpr std::string_view LOST_ROWS_COUNTED =
    " beolvasott sor nem olvashato vissza belole valtozatlanul (";
inline constexpr std::string_view LOST_ROWS_KEPT = "); mas fajlba irva az input megmarad";
// Why such rows would not read back.
std::string_view row_loss_words(RowLoss loss);
// The system's code of a failure that none of the reasons below names.
inline constexpr std::string_view OTHER_REASON = "a rendszer hibakodja ";

// The only message on standard error.
inline constexpr std::string_view OUT_OF_MEMORY = "out of memory";

// The allocation failure path, installed as the new-handler: flushes
// standard output, writes OUT_OF_MEMORY to standard error, removes the
// output's new file if one is being written, and ends the process with
// status 1. Any thread may call it; the first one ends the process.
[[noreturn]] void out_of_memory();

// The line of --help about THREADS_VARIABLE, naming the default's cap.
std::string threads_help_message();

// "kotelix VERSION", for --version.
std::string version_message();

// Ends a message about a header whose column list does not close:
// " (beolvasott oszlopok: <columns>)", the columns as the reader split them
// (see quoted()).
std::string columns_read_note(std::string_view columns);
// `text` between apostrophes, the way the messages show a name, an entry or
// a piece of a line: at most LONGEST_QUOTED bytes of it (shown_size()).
std::string quoted(std::string_view text);

// The line after a message about a file that could not be opened or
// written: REASON and why, in words; empty when there is no reason to give.
std::string file_problem_line(const FileProblem& problem);

// The second line after TABLE_NOT_FOUND: a table whose name differs from
// the entry only by spaces or case; the first block, which looks like a data
// table instead of the join list; the tables whose names are a typo or two
// away from the entry, closest first.
std::string similar_table_hint(std::string_view table);
std::string no_join_list_hint(std::string_view first_block);
std::string misspelt_table_hint(const std::vector<std::string_view>& tables);
// The second line after TABLE_NOT_FOUND when a row line begins as the
// missing table's header would: no empty line stands before it, so it was
// read as a row of table `table`, or of the join list. Both follow
// input_line_prefix().
std::string header_read_as_row_hint(std::string_view table);
// The second line after TABLE_NOT_FOUND when no table's name is close: the
// first tables read, and "..." when `more` follow.
std::string tables_read_hint(const std::vector<std::string_view>& tables, bool more);
inline constexpr std::string_view JOIN_LIST_NOT_ENDED =
    "a tablalista utan nem all ures sor, ezert ez a tablafej a tablalista egy soranak szamit "
    "(a szokozt vagy tabot tartalmazo sor nem ures)";
// "<input>:<line>: ", which begins every message about a line of the input.
std::string input_line_prefix(std::string_view input, long line);
// The second line that `hint` gives about input file `input`, or an empty
// text for no hint.
std::string table_hint_message(const TableHint& hint, std::string_view input);

// The console lines that say what `problem` is (problem_words.cpp): a
// message about a line of the input file `input` (its name as given; the
// problem's own `file` where it names one), a table not found and its hint,
// a file not opened, read or written and why, a CSV file refused.
std::vector<std::string> problem_lines(const Problem& problem, std::string_view input);

// The messages about a limit of the input, each naming the limit.
std::string line_too_long_message();
std::string too_many_tables_message();
std::string table_name_too_long_message();
std::string column_name_too_long_message();
std::string column_type_too_long_message();
std::string value_too_long_message();
std::string too_many_columns_message();
std::string too_many_values_message();
// The join result would pass the column limit.
std::string result_too_wide_message();

// The report of --check, line by line: the tables read, each join of the
// chain, the result, then the warnings. `input` is the input file's name as
// given, `line` a line number of it; a table's name and a join list's
// entries stand between apostrophes (quoted()), a column as "name type".
std::string check_join_list_line(std::string_view input, long line, int entries,
                                 std::string_view quoted_entries);
std::string check_table_line(std::string_view input, long line, std::string_view table, int columns,
                             std::string_view column_list, std::size_t rows);
// The operands of the first join, two tables, and of every later one, the
// result so far and a table.
std::string check_first_operands(std::string_view left_table, std::string_view right_table);
std::string check_later_operands(std::string_view right_table);
// Join `number`, counted from 1, on a pair of columns equal in name and
// type; or a product.
std::string check_equi_join_line(int number, std::string_view operands, std::string_view column);
std::string check_product_line(int number, std::string_view operands);
// A pair of columns of join `number` equal in name but not in type, the
// left's first.
std::string check_type_differs_line(int number, std::string_view left_column,
                                    std::string_view right_column);
// The result's rows (`at_least`: at least as many) and columns.
std::string check_result_line(std::uint64_t rows, bool at_least, int columns);
// In place of the joins and the result when the join list names fewer than
// two tables.
inline constexpr std::string_view CHECK_NO_JOIN =
    "nincs osszekapcsolas: a tablalistaban ketnel kevesebb nev all, eredmeny nem keszul";

// What a warning of --check is about: input that is valid but whose data a
// run loses or changes without a word. Most are about row lines, of which
// `count` tells how many; a table's own warnings are about its header line
// and have no count; a Ctrl-Z's count is the lines after it, not read.
enum class CheckWarning {
    short_row,
    blank_row,
    header_like_row,
    spreadsheet_row,
    csv_row,                // a value begins with a double quote
    after_quote_row,        // a closing apostrophe is followed by another character than ","
    long_row,               // more values than columns
    key_not_plain_row,      // a value of an int join column that is no plain whole number
    unknown_type,           // a column's type is neither int nor char(N)
    result_table,           // the table is named as a run's result
    repeated_table,         // a table of the same name came before
    unnameable_table,       // no join list entry can name the table
    unread_after_ctrl_z,    // a Ctrl-Z ended the input with lines after it
    quoted_apostrophe_row,  // a value with an apostrophe that the output writes between them
    not_read_back,          // rows (or the header) that the output would not read back:
                            // a run whose output is the input is refused
    not_utf8                // the first byte of the input that is not UTF-8 text; its
                            // count is the byte's column in its line, from 1
};
// The command that converts the file `file`, not UTF-8 text, from the
// commonest other encoding here into a UTF-8 copy.
std::string to_utf8_command(std::string_view file);

// The warning about `count` such row lines in the block of table `table`,
// the first of them line `line` of `input`.
std::string check_warning(std::string_view input, long line, CheckWarning kind,
                          std::string_view table, long count);

// Every message as a reader of the manual sees it, with what a run fills in
// written as <input>, <line>, <column>, <columns>, <text>, <entry>, <table>,
// <version>, <output>, <file>, <code>, <count>, <entries>, <rows>, <number>
// or <operands>: the list that
// the release check looks for in the manual.
std::vector<std::string> message_forms();

// The lines of every problem's words as the manual shows them, made from the
// same words as problem_lines(): what a run fills in written as <input>,
// <line>, <column>, <file>, <name>, <value>, <count>, <output>, <folder>,
// <entry>, <table>, <text> or <columns>.
std::vector<std::string> problem_forms();
