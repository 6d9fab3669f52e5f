/*
 * Builds the CSV form of a table from its schema and writes its header row. The constructor
 * settles, per column, how an empty value is written and, for distinct names, the number shown
 * after each header name. put_header then joins the numbered names with the separator, quoting
 * those that need it, and put_quoted_or_empty serves put_value's rare path.
 */
#include "csv/csv_form.h"

#include <span>

#include "format/output_form.h"

CsvForm::CsvForm(const Schema& schema, CsvDialect dialect, CsvNames given)
    : schema_(&schema), dialect_(dialect), columns_(static_cast<std::size_t>(schema.column_count)) {
    // Views of the names serve only distinct_name_numbers; slots past columns_ stay unset and
    // unread.
    std::string_view names[MAX_COLUMNS];
    for (std::size_t c = 0; c < columns_; ++c) {
        names[c] = schema.column_names[c];
        empty_[c] = quotes_values(schema.column_types[c]) ? CsvEmpty::quoted : CsvEmpty::bare;
    }
    if (given == CsvNames::distinct)
        distinct_name_numbers(std::span(names, columns_), std::span(name_numbers_, columns_));
}

void CsvForm::put_header(TextBuffer& out) const {
    if (dialect_.byte_order_mark) out.put_plain(UTF8_BYTE_ORDER_MARK);
    for (std::size_t c = 0; c < columns_; ++c) {
        if (c > 0) out.put_plain(std::string_view(&dialect_.separator, 1));
        // Room for the longest column name plus the longest number that may follow it.
        char named[COLUMN_NAME_SIZE + longest_name_number(MAX_COLUMNS)];
        const char* end = put_numbered_name(named, schema_->column_names[c], name_numbers_[c]);
        const std::string_view name(named, static_cast<std::size_t>(end - named));
        if (header_needs_quotes(name, c)) {
            char quoted[longest_csv_field(sizeof named)];
            const char* quoted_end = put_quoted_field(quoted, name);
            out.put_plain(std::string_view(quoted, static_cast<std::size_t>(quoted_end - quoted)));
        } else {
            out.put_plain(name);
        }
    }
    out.put_plain(CSV_LINE_END);
}

char* CsvForm::put_quoted_or_empty(char* at, int column, std::string_view value) const {
    // An empty value is left out entirely unless quotes_empty, given its column's CsvEmpty and the
    // column count, asks for "".
    if (value.empty() && !quotes_empty(empty_[column], columns_)) return at;
    return put_quoted_field(at, value);
}
