/*
 * Builds a schema's text form once, deciding which columns are quoted and the bytes each row adds,
 * and writes its header line.
 */
#include "format/output_form.h"

#include "format/header_line.h"

// The line end replaces the last stored terminator, so rows start one byte over; each quoted
// column adds two apostrophes: "int, char(5)" gives 1 + 2 = 3.
TextForm::TextForm(const Schema& schema, bool types_in_header)
    : schema_(&schema), types_in_header_(types_in_header), extra_per_row_(LINE_END.size() - 1) {
    for (int c = 0; c < schema.column_count; ++c) {
        quoted_[c] = quotes_values(schema.column_types[c]);
        extra_per_row_ += quoted_[c] ? 2 : 0;
    }
}

void TextForm::put_header(TextBuffer& out) const {
    out.put(header_line_text(schema_->name, header_columns(*schema_), types_in_header_));
    out.end_line();
}
