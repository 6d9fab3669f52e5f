// Writes tables as CSV files (RFC 4180, or as a spreadsheet set to Hungarian
// opens them) and names the files of a folder of them and the columns of
// their header rows.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Every record of a CSV file that the tool writes ends with CR LF, as RFC
// 4180 has it and as the tool's other files end lines; every reader takes it
// (DuckDB, Polars, sqlite3's .import, spreadsheets).
inline constexpr std::string_view CSV_LINE_END = "\r\n";

// The two forms a CSV file is written in: plain RFC 4180, with "," between
// the fields of a record and nothing before the first, or as a spreadsheet
// whose list separator is ";" (Excel and LibreOffice set to Hungarian, like
// most of Europe's) opens it as it is: ";" between the fields, and a byte
// order mark first, without which Excel reads UTF-8 as the system's code
// page. Both end records with CSV_LINE_END.
struct CsvDialect {
    char separator;
    bool byte_order_mark;
};
inline constexpr CsvDialect PLAIN_CSV = {',', false};
inline constexpr CsvDialect EXCEL_CSV = {';', true};

// The byte order mark of UTF-8.
inline constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// How an empty value of a column is written: bare, which DuckDB and Polars
// read as a missing value, fit for a number column, or as "", which they
// read as an empty text.
enum class CsvEmpty : unsigned char { bare, quoted };

// Whether an empty value goes out as "" in a record of `fields` fields,
// its column's being `empty`: as the column says, and always when it is the
// record's only field, which would otherwise be an empty line.
constexpr bool quotes_empty(CsvEmpty empty, std::size_t fields) {
    return empty == CsvEmpty::quoted || fields == 1;
}

// The bytes that put a field between double quotes wherever they stand:
// the separator of each form and the tab, the separators that a reader
// might guess (so that none guesses wrong, and a field is quoted alike in
// either form), the double quote and the line ends.
inline constexpr std::array<bool, 256> CSV_QUOTED_BYTES = [] {
    std::array<bool, 256> bytes{};
    for (const CsvDialect dialect : {PLAIN_CSV, EXCEL_CSV})
        bytes[static_cast<unsigned char>(dialect.separator)] = true;
    for (const unsigned char c : {'\t', '"', '\r', '\n'})
        bytes[c] = true;
    return bytes;
}();

// Whether a field is written between double quotes, its double quotes
// doubled: where it holds a byte of CSV_QUOTED_BYTES, begins or ends with a space
// (which some readers drop), or is empty. Inline: it is asked of every
// value written.
inline bool needs_csv_quotes(std::string_view field) {
    if (field.empty() || field.front() == ' ' || field.back() == ' ') return true;
    bool quoted = false;
    for (const char c : field)
        quoted |= CSV_QUOTED_BYTES[static_cast<unsigned char>(c)];
    return quoted;
}

// The most bytes a field of `length` bytes takes when written: between
// double quotes, every byte a doubled quote.
constexpr std::size_t longest_csv_field(std::size_t length) {
    return 2 * length + 2;
}

// Writes `field` between double quotes, its double quotes doubled, at `at`,
// which has room for longest_csv_field() of it; returns where it ends.
char* put_quoted_field(char* at, std::string_view field);

// Whether column name `name`, of column `column` (from 0), is written
// between double quotes: where needs_csv_quotes() says, and for the first
// column also where it would read as the spreadsheets' "sep=" line or
// begins with a byte order mark.
bool header_needs_quotes(std::string_view name, std::size_t column);

// The most bytes of the "_<number>" that distinct_name_numbers() puts after
// a name among `names` names: a number is at most `names`.
constexpr std::size_t longest_name_number(std::size_t names) {
    std::size_t digits = 1;
    for (; names >= 10; names /= 10)
        ++digits;
    return 1 + digits;
}

// Distinct names, the rule of a folder's files and of a header row's
// columns alike (a join's result may hold two columns of one name, which a
// database would take as one): `names`, in order, each keeps its own when
// no earlier one kept it, compared without regard to case (as Windows
// compares file names, and databases column names); then each whose name
// was kept by an earlier one gets "_2", "_3", ... after it, the first that
// no name has. Sets `numbers[i]` to that number, 0 for a name kept.
// Allocates nothing.
void distinct_name_numbers(std::span<const std::string_view> names, std::span<int> numbers);

// Writes `name` with its number from distinct_name_numbers() after it, if
// any, at `at`, which has room for it and longest_name_number() of the
// names; returns where it ends. Allocates nothing.
char* put_numbered_name(char* at, std::string_view name, int number);
// The same as a string.
std::string numbered_name(std::string_view name, int number);

// How a header row gives the column names: as the table has them (a data
// table's, which the import then takes back as they were), or made distinct
// by distinct_name_numbers() (the result's, whose columns of one name come
// from different tables: `codename`, `codename_2`, as sqlite3 names them).
enum class CsvNames : unsigned char { as_given, distinct };

// Appends the header row of column names `names` in `dialect` (its byte
// order mark first, if any), given as `given` says, each quoted where
// header_needs_quotes() says.
void append_csv_header(std::string& out, std::span<const std::string_view> names,
                       CsvDialect dialect = PLAIN_CSV, CsvNames given = CsvNames::as_given);

// Appends one record of `values` in `dialect`, quoted as the header's fields
// are; an empty value as quotes_empty() says for its column's `empty`.
void append_csv_row(std::string& out, std::span<const std::string_view> values,
                    std::span<const CsvEmpty> empty, CsvDialect dialect = PLAIN_CSV);

// A table's whole CSV text in `dialect`: its header row, its names given as
// `given` says, then a record for each row.
std::string format_csv_table(const std::vector<std::string>& names,
                             const std::vector<CsvEmpty>& empty,
                             const std::vector<std::vector<std::string>>& rows,
                             CsvDialect dialect = PLAIN_CSV, CsvNames given = CsvNames::as_given);

// The extension of each file of the folder.
inline constexpr std::string_view CSV_EXTENSION = ".csv";

// The files of a folder that holds tables named `tables` and a join result
// named `result`, each "<name>.csv", made distinct and safe on every system:
// - a byte that no file name may hold on some system ("/", "\", ":", "*",
//   "?", a double quote, "<", ">", "|", a control byte) or that is not part
//   of a UTF-8 character becomes "_"; a name that is empty or begins with
//   "." gets a "_" before it; a name that Windows keeps for a device (CON,
//   PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, in any case, before the
//   first ".") gets a "_" after that part;
// - names are made distinct by distinct_name_numbers(), the result's first,
//   so that the folder can be copied anywhere: the result keeps its own
//   name, and a table whose name was taken gets "_2", "_3", ... after it
//   (two blocks of one name, a table named "result").
struct CsvFileNames {
    std::vector<std::string> tables;
    std::string result;
};
CsvFileNames csv_file_names(const std::vector<std::string_view>& tables, std::string_view result);
