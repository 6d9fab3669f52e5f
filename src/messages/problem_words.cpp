// The words of every Problem, kind by kind, in one switch: the lines a run
// prints, and the same lines with the manual's placeholders for the list of
// message forms, so that no form is kept by hand beside its words.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "format/header_rules.h"
#include "format/limits.h"
#include "messages/messages.h"
#include "problem/problem.h"

namespace {

// What a problem's words show of its numbers and of the columns read: as a
// run has them, or the manual's placeholders. Empty for a number it does not
// have.
struct Place {
    std::string line;
    std::string column;
    std::string hint_line;
    std::string columns;
};

std::string at_line(std::string_view input, const Place& at) {
    return std::string(input) + ":" + (at.line.empty() ? std::string("0") : at.line) + ": ";
}

// "'a' 'int', '' 'b', 'int'": each entry between apostrophes, a column's name
// and type side by side.
std::string columns_as_split(const ColumnsRead& columns) {
    // Entries are joined in order; when `with_types` is set, each odd entry is a type and follows
    // its name after a single space, and other entries are separated by a comma. For example {a,
    // int, b, int} gives e=1 space, e=2 comma, e=3 space, so the pairs stay together; without
    // types all four are comma-separated.
    std::string split;
    for (std::size_t e = 0; e < columns.entries.size(); ++e) {
        if (e > 0) split += columns.with_types && e % 2 == 1 ? " " : ", ";
        split += quoted(columns.entries[e]);
    }
    return split;
}

// Turns a table hint into one line, or into an empty string for the none kind, which the caller
// takes as no hint line at all. Only the header-read-as-row and join-list-not-ended kinds are
// prefixed with "<input>:<line>: ", built from the given input and line text.
std::string hint_words(const TableHint& hint, std::string_view input, std::string_view line) {
    const std::string at = std::string(input) + ":" + std::string(line) + ": ";
    switch (hint.kind) {
        case TableHint::Kind::none:
            break;
        case TableHint::Kind::empty_entry:
            return std::string(EMPTY_ENTRY_HINT);
        case TableHint::Kind::no_join_list:
            return no_join_list_hint(hint.table);
        case TableHint::Kind::similar_table:
            return similar_table_hint(hint.table);
        case TableHint::Kind::misspelt_tables:
            // The hint's tables are copied into a fresh list for the call, so the helper gets its
            // own range regardless of how `tables` is held.
            return misspelt_table_hint({hint.tables.begin(), hint.tables.end()});
        case TableHint::Kind::header_read_as_row:
            return at + header_read_as_row_hint(hint.table);
        case TableHint::Kind::join_list_not_ended:
            return at + std::string(JOIN_LIST_NOT_ENDED);
        case TableHint::Kind::tables_read:
            // `more_tables` lets the helper say that more tables were read than the list shows.
            return tables_read_hint({hint.tables.begin(), hint.tables.end()}, hint.more_tables);
    }
    // Reached after the none case's break, and for any value not named in the switch.
    return {};
}

// A message about a file, then the line that says why, where there is one.
std::vector<std::string> about_file(std::string_view message, std::string_view name,
                                    const FileProblem& why) {
    // The first line is the message and the name run together with no separator. A second line is
    // added only when `file_problem_line` gives a non-empty reason.
    std::vector<std::string> lines{std::string(message) + std::string(name)};
    if (std::string reason = file_problem_line(why); !reason.empty())
        lines.push_back(std::move(reason));
    return lines;
}

// A CSV file's place: "<file>: ", "<file>:<line>: " or
// "<file>:<line>: <column>. oszlop: ", the column named too when `named`.
std::string csv_place(const Problem& problem, const Place& at, bool with_column = true,
                      bool named = false) {
    // Example: file "a.csv", line "3", column "2", named, gives "a.csv:3: 2. oszlop (" + the
    // quoted name + "): ". An empty line text drops the ":<line>" part. An empty column, or
    // `with_column` false, drops the column part, leaving "a.csv:3: ".
    std::string text = problem.file;
    if (!at.line.empty()) {
        text += ':';
        text += at.line;
    }
    text += ": ";
    if (with_column && !at.column.empty()) {
        text += at.column;
        text += ". oszlop";
        if (named) {
            text += " (";
            text += quoted(problem.name);
            text += ')';
        }
        text += ": ";
    }
    return text;
}

// The place of a CSV value: its file, line and column, the column named.
std::string value_place(const Problem& problem, const Place& at) {
    // The column is always shown and always named, so value messages say which header column the
    // value was read under.
    return csv_place(problem, at, true, true);
}

// Where a CSV file's table name came from: its file's name, or a NAME=FILE
// argument, quoted.
std::string table_name_origin(const Problem& problem) {
    // An empty `text` means the table name came from the file's name. Otherwise `text` holds the
    // NAME=FILE argument, which is quoted into the words.
    if (problem.text.empty()) return "a fajl nevebol kapott tablanev";
    return "a " + quoted(problem.text) + " altal adott tablanev";
}

// Picks the words for each kind and returns one or more lines, the first being the problem itself.
// `file` falls back to `input` when the problem has no file of its own, so problems about the main
// input name it.
std::vector<std::string> words(const Problem& problem, std::string_view input, const Place& at) {
    using Kind = Problem::Kind;
    const std::string_view file = problem.file.empty() ? input : problem.file;
    const auto about_line = [&](std::string what) -> std::vector<std::string> {
        return {at_line(file, at) + what};
    };
    const auto with_columns = [&](std::string what) {
        // The note on the columns read comes after the message's own text on the same line.
        return about_line(what + columns_read_note(at.columns));
    };
    const std::string& name = problem.name;
    const std::string& value = problem.value;
    // A name taken from the file's name is followed by how to give one.
    const auto with_name_hint = [&](std::vector<std::string> lines) {
        // The hint line is added after the message only when `text` is empty, that is when the
        // name came from the file's name, and it repeats `problem.file`.
        if (problem.text.empty())
            lines.push_back("A tabla neve megadhato a fajl elott: <nev>=" + problem.file);
        return lines;
    };
    switch (problem.kind) {
        case Kind::zero_byte:
            return about_line(std::string(ZERO_BYTE));
        case Kind::looks_like_utf16:
            return about_line(std::string(LOOKS_LIKE_UTF16));
        case Kind::line_too_long:
            return about_line(line_too_long_message());
        case Kind::too_many_tables:
            return about_line(too_many_tables_message());
        case Kind::no_opening_paren:
            // A header whose text is only blanks gets a second line with the blank-header hint.
            // problem_forms adds a sample with text " " so that this two-line form is listed as
            // well.
            if (only_blanks(problem.text))
                return {at_line(file, at) + std::string(NO_OPENING_PAREN),
                        std::string(BLANK_HEADER_HINT)};
            return about_line(std::string(NO_OPENING_PAREN));
        case Kind::table_name_too_long:
            return about_line(table_name_too_long_message());
        case Kind::column_name_too_long:
            return about_line(column_name_too_long_message());
        case Kind::column_type_too_long:
            return about_line(column_type_too_long_message());
        case Kind::too_many_columns:
            return about_line(too_many_columns_message());
        case Kind::column_list_not_closed:
            return with_columns(std::string(COLUMN_LIST_NOT_CLOSED));
        case Kind::missing_type:
            return with_columns(std::string(MISSING_TYPE) + quoted(problem.text));
        case Kind::text_after_column_list:
            return with_columns(std::string(TEXT_AFTER_COLUMN_LIST) + quoted(problem.text));
        case Kind::value_too_long:
            return about_line(value_too_long_message());
        case Kind::too_many_values:
            return about_line(too_many_values_message());
        case Kind::input_not_opened:
            // Uses `file`, so a problem with no file names the input instead.
            return about_file(INPUT_NOT_OPENED, file, problem.why);
        case Kind::input_not_read:
            // Unlike the opened and changed cases, this gives a single line with no reason line.
            return {std::string(INPUT_NOT_READ) + std::string(file)};
        case Kind::input_changed:
            return about_file(INPUT_CHANGED, file, problem.why);
        case Kind::table_not_found: {
            // `text` holds the entry that named the missing table. A hint line follows only when
            // hint_words gives non-empty words; its place uses `at.hint_line`, not the problem's
            // own line.
            std::vector<std::string> lines{std::string(TABLE_NOT_FOUND) + problem.text};
            if (std::string hint = hint_words(problem.hint, file, at.hint_line); !hint.empty())
                lines.push_back(std::move(hint));
            return lines;
        }
        case Kind::result_too_wide:
            return {result_too_wide_message()};
        case Kind::output_not_opened:
            // For output kinds, `text` holds the output's path, not `file`.
            return about_file(OUTPUT_NOT_OPENED, problem.text, problem.why);
        case Kind::output_not_written: {
            std::vector<std::string> lines =
                about_file(OUTPUT_NOT_WRITTEN, problem.text, problem.why);
            // A second or third line tells where the output was kept, only when `kept_in` is set.
            if (!problem.kept_in.empty())
                lines.push_back(std::string(OUTPUT_KEPT_IN) + problem.kept_in);
            return lines;
        }
        case Kind::output_would_lose_unread_input:
            // The reason line is fixed and `problem.why` is not consulted.
            return {std::string(OUTPUT_NOT_WRITTEN) + problem.text,
                    std::string(REASON) + std::string(UNREAD_INPUT_REASON)};
        case Kind::output_would_lose_read_rows:
            return {std::string(OUTPUT_NOT_WRITTEN) + problem.text,
                    std::string(REASON) + std::string(LOST_ROWS_REASON) + problem.value +
                        std::string(LOST_ROWS_COUNTED) + quoted(name) + " blokk, elso: " +
                        std::string(file) + ":" + at.line + std::string(LOST_ROWS_KEPT),
                    std::string(row_loss_words(problem.loss))};
        case Kind::output_folder_not_made:
            return about_file(OUTPUT_FOLDER_NOT_MADE, problem.text, problem.why);
        case Kind::output_folder_not_empty:
            return {std::string(OUTPUT_FOLDER_NOT_EMPTY) + problem.text};
        case Kind::output_folder_is_file:
            return {std::string(OUTPUT_FOLDER_IS_FILE) + problem.text};
        case Kind::output_folder_not_placed:
            return about_file(OUTPUT_FOLDER_NOT_PLACED, problem.text, problem.why);
        case Kind::output_is_csv_input:
            return {std::string(OUTPUT_NOT_WRITTEN) + problem.text,
                    std::string(REASON) + std::string(OUTPUT_IS_CSV_INPUT_REASON)};
        case Kind::output_named_csv:
            return {std::string(OUTPUT_NOT_WRITTEN) + problem.text,
                    std::string(REASON) + std::string(OUTPUT_NAMED_CSV_REASON)};
        case Kind::csv_not_read:
            // Uses `problem.file` directly, with no fallback to the input and no place prefix.
            return {"Nem sikerult beolvasni a CSV fajlt: " + problem.file};
        case Kind::csv_utf16:
            return {csv_place(problem, at) +
                    "a fajl UTF-16 kodolasunak latszik: UTF-8 szovegkent kell menteni"};
        case Kind::csv_unknown_separator:
            return {csv_place(problem, at) + "a 'sep=' sor ismeretlen elvalasztot ad meg: " +
                    quoted(name) + " (vesszo, pontosvesszo vagy tabulator lehet)"};
        case Kind::csv_no_header:
            return {csv_place(problem, at) + "a fajl ures: hianyzik a fejlecsor"};
        case Kind::csv_not_utf8:
            return {csv_place(problem, at) +
                        "a mezoben nem UTF-8 karakter all: a fajl mas kodolasu (peldaul "
                        "Windows-1250)",
                    "UTF-8 szovegge kell alakitani, peldaul: " + to_utf8_command(problem.file)};
        case Kind::csv_quote_in_field:
            return {csv_place(problem, at) +
                    "idezojel all a mezoben, amely nem idezojellel kezdodik (az ilyen mezot "
                    "idezojelek koze kell tenni, a benne allo idezojelet megkettozve)"};
        case Kind::csv_text_after_quote:
            return {csv_place(problem, at) +
                    "szoveg all a mezo zaro idezojele utan (a mezoben allo idezojelet meg kell "
                    "kettozni)"};
        case Kind::csv_unclosed_quote:
            return {csv_place(problem, at) + "a mezo nyito idezojelenek nincs parja a fajl vegeig"};
        case Kind::csv_field_count:
            // The column is left out of the place because this is about the whole row. `value`
            // holds the row's field count and `text` the header's.
            return {csv_place(problem, at, false) + value + " mezo all a sorban, a fejlecsorban " +
                    problem.text};
        case Kind::csv_too_many_tables:
            // No file or line is given; the limit comes from MAX_DATA_TABLES.
            return {"tul sok CSV fajl" + at_most({}, MAX_DATA_TABLES)};
        case Kind::csv_table_name_too_long:
            return with_name_hint({csv_place(problem, at) + table_name_origin(problem) +
                                   " tul hosszu" + at_most({}, TABLE_NAME_SIZE - 1, "karakter") +
                                   ": " + quoted(name)});
        case Kind::csv_table_name_unfit:
            return with_name_hint(
                {csv_place(problem, at) + table_name_origin(problem) +
                 " nem allhat a tablalistaban: " + quoted(name) +
                 " (nem lehet ures, es nem lehet benne szokoz, vesszo, zarojel, sorvege, "
                 "Ctrl-Z vagy nulla bajt)"});
        case Kind::csv_same_table_name:
            // `text` holds the name of the earlier file that gave the same table name.
            return {csv_place(problem, at) + "ugyanezt a tablanevet (" + quoted(name) +
                    ") adja egy korabbi fajl neve is: " + problem.text};
        case Kind::csv_too_many_columns:
            return {csv_place(problem, at) + "tul sok oszlop" + at_most({}, MAX_COLUMNS)};
        case Kind::csv_column_name_empty:
            return {csv_place(problem, at) + "ures az oszlopnev"};
        case Kind::csv_column_name_too_long:
            return {csv_place(problem, at) + "tul hosszu oszlopnev" +
                    at_most({}, COLUMN_NAME_SIZE - 1, "karakter") + ": " + quoted(name)};
        case Kind::csv_column_name_space:
            return {csv_place(problem, at) + "szokoz all az oszlopnevben: " + quoted(name) +
                    " (a szokoz lezarna a nevet; irja at peldaul alahuzasra)"};
        case Kind::csv_column_name_unfit:
            return {csv_place(problem, at) +
                    "az oszlopnev nem allhat a tablafejben: " + quoted(name) +
                    " (nem lehet benne vesszo, par nelkuli zarojel, sorvege, Ctrl-Z vagy nulla "
                    "bajt)"};
        case Kind::csv_value_too_long:
            // value_place names the column, so the value's header column appears before the words.
            return {value_place(problem, at) + "tul hosszu ertek" +
                    at_most({}, VALUE_SIZE - 1, "karakter") + ": " + quoted(value)};
        case Kind::csv_value_comma:
            return {value_place(problem, at) + "vesszo all az ertekben: " + quoted(value) +
                    " (a vesszo mindig lezarja az erteket)"};
        case Kind::csv_value_decimal_comma:
            return {value_place(problem, at) + "tizedesvesszo all a szamban: " + quoted(value) +
                    " (a vesszo elvalasztja az ertekeket: tizedespontot kell irni, peldaul 1.5)"};
        case Kind::csv_value_line_break:
            return {value_place(problem, at) + "sortores all az ertekben"};
        case Kind::csv_value_ctrl_z:
            return {value_place(problem, at) +
                    "Ctrl-Z bajt all az ertekben (az input vege lenne, ami utana all, elveszne)"};
        case Kind::csv_value_zero_byte:
            return {value_place(problem, at) + "nulla bajt all az ertekben"};
        case Kind::csv_value_apostrophe_first:
            return {value_place(problem, at) + "aposztroffal kezdodik az ertek: " + quoted(value) +
                    " (idezett erteket nyitna)"};
        case Kind::csv_value_spaces_and_apostrophe:
            return {value_place(problem, at) +
                    "szokozzel kezdodik es aposztrofot tartalmaz az elso oszlop erteke: " +
                    quoted(value) + " (a szokozok elvesznenek, vagy az aposztrof lezarna)"};
    }
    // Reached only for a kind value not named in the switch, and gives no lines.
    return {};
}

// Whether a problem of `kind` is about a line of its file, and about a
// field of it.
bool of_a_line(Problem::Kind kind) {
    using Kind = Problem::Kind;
    // These tests rely on the enumerators' declared order in Problem::Kind. Adding or moving a
    // kind there changes which kinds the ranges take in, and so whether its manual form shows
    // "<line>" or "<column>".
    if (kind <= Kind::too_many_values || kind == Kind::output_would_lose_read_rows) return true;
    return (kind >= Kind::csv_utf16 && kind <= Kind::csv_field_count) ||
           kind >= Kind::csv_too_many_columns;
}
bool of_a_field(Problem::Kind kind) {
    using Kind = Problem::Kind;
    return kind == Kind::csv_not_utf8 ||
           (kind >= Kind::csv_quote_in_field && kind <= Kind::csv_unclosed_quote) ||
           kind == Kind::csv_field_count ||
           (kind >= Kind::csv_too_many_columns && kind <= Kind::csv_value_spaces_and_apostrophe);
}
bool of_a_csv_file(Problem::Kind kind) {
    return kind >= Problem::Kind::csv_not_read && kind != Problem::Kind::csv_too_many_tables;
}

// A problem of `kind` as the manual shows it: each field a placeholder.
Problem sample_of(Problem::Kind kind) {
    using Kind = Problem::Kind;
    // The line is set to 1 only for kinds about a line, so that problem_forms shows "<line>". The
    // column is set to 1 only for kinds about a field, so that "<column>" shows.
    Problem problem(kind, of_a_line(kind) ? std::optional<long>(1) : std::nullopt);
    problem.column = of_a_field(kind) ? 1 : 0;
    if (of_a_csv_file(kind)) problem.file = "<file>";
    problem.name = "<name>";
    problem.value = "<value>";
    // Folder kinds show "<folder>" and every other kind "<output>". The overrides below replace
    // this for kinds whose `text` means something else.
    problem.text = kind >= Kind::output_folder_not_made && kind <= Kind::output_folder_not_placed
                       ? "<folder>"
                       : "<output>";
    if (kind == Kind::table_not_found) problem.text = "<entry>";
    if (kind == Kind::missing_type) problem.text = "<column>";
    if (kind == Kind::text_after_column_list) problem.text = "<text>";
    // Both counts of the field-count message become "<count>".
    if (kind == Kind::csv_field_count) problem.value = problem.text = "<count>";
    if (kind == Kind::csv_same_table_name) problem.text = "<file>";
    // An empty text sends table_name_origin to the file-name branch and makes with_name_hint add
    // its hint line. problem_forms adds the NAME=FILE variant separately.
    if (kind == Kind::csv_table_name_too_long || kind == Kind::csv_table_name_unfit)
        problem.text.clear();
    if (kind == Kind::output_not_written) problem.kept_in = "<file>";
    if (kind == Kind::output_would_lose_read_rows) {
        problem.name = "<table>";
        problem.value = "<count>";
    }
    return problem;
}

}  // namespace

std::string table_hint_message(const TableHint& hint, std::string_view input) {
    // The hint's own line number becomes the line text of the place, where the hint kind uses one.
    return hint_words(hint, input, std::to_string(hint.line));
}

namespace {

// The last line of a list of problems that had more than it lists.
std::string unlisted_line(std::string_view count) {
    return "... es meg " + std::string(count) + " hiba";
}

}  // namespace

// A Place is built from the problem as a run has it: line text empty when there is no line, column
// empty when it is 0. The hint line is always filled in, and the columns read are split into
// quoted entries.
std::vector<std::string> problem_lines(const Problem& problem, std::string_view input) {
    std::vector<std::string> lines =
        words(problem, input,
              {problem.line ? std::to_string(*problem.line) : "",
               problem.column > 0 ? std::to_string(problem.column) : "",
               std::to_string(problem.hint.line), columns_as_split(problem.columns)});
    // Further problems are expanded recursively and their lines appended in order after this
    // problem's lines, each with its own further and unlisted lines.
    for (const Problem& further : problem.further)
        for (std::string& line : problem_lines(further, input))
            lines.push_back(std::move(line));
    // The "and N more" line comes last, only when some problems were left unlisted.
    if (problem.unlisted > 0) lines.push_back(unlisted_line(std::to_string(problem.unlisted)));
    return lines;
}

std::vector<std::string> problem_forms() {
    std::vector<Problem> samples;
    // One sample per kind, cast from every integer 0 up to LAST_PROBLEM_KIND, so the kinds must
    // run contiguously from 0 to that last one.
    for (int k = 0; k <= static_cast<int>(LAST_PROBLEM_KIND); ++k)
        samples.push_back(sample_of(static_cast<Problem::Kind>(k)));
    // The kinds whose words differ by a field: a header line of blanks, and
    // each hint beside a table not found.
    Problem blank_header = sample_of(Problem::Kind::no_opening_paren);
    blank_header.text = " ";
    samples.push_back(blank_header);
    // A table name given on the command line, not taken from the file's.
    for (const Problem::Kind kind :
         {Problem::Kind::csv_table_name_too_long, Problem::Kind::csv_table_name_unfit}) {
        Problem given = sample_of(kind);
        given.text = "<name>=<file>";
        samples.push_back(given);
    }
    // One table-not-found sample per hint kind from value 1 up to tables_read. Every table field
    // is filled, so whichever field a hint kind reads has a placeholder, and `more_tables` shows
    // the longer wording.
    for (int h = 1; h <= static_cast<int>(TableHint::Kind::tables_read); ++h) {
        Problem not_found = sample_of(Problem::Kind::table_not_found);
        not_found.hint.kind = static_cast<TableHint::Kind>(h);
        not_found.hint.table = "<table>";
        not_found.hint.tables = {"<table>"};
        not_found.hint.more_tables = true;
        samples.push_back(not_found);
    }
    // Each reason why rows read would not read back.
    for (int loss = 1; loss <= static_cast<int>(RowLoss::header_changes); ++loss) {
        Problem lost = sample_of(Problem::Kind::output_would_lose_read_rows);
        lost.loss = static_cast<RowLoss>(loss);
        samples.push_back(lost);
    }
    std::vector<std::string> forms;
    for (const Problem& sample : samples) {
        // "<line>" appears only when the sample has a line and "<column>" only when it has a
        // column. The hint line and the columns read are always placeholders.
        const Place at{sample.line ? "<line>" : "", sample.column > 0 ? "<column>" : "", "<line>",
                       "<columns>"};
        for (std::string& line : words(sample, "<input>", at)) {
            // Lines already listed are skipped, so a first line shared by several samples, such as
            // the table-not-found line repeated beside each hint, appears once. Forms keep the
            // order in which they are first met.
            bool known = false;
            for (const std::string& form : forms)
                known = known || form == line;
            if (!known) forms.push_back(std::move(line));
        }
    }
    // The unlisted line is added last with "<count>".
    forms.push_back(unlisted_line("<count>"));
    return forms;
}
