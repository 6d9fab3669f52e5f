#include "format/output_form.h"

TextForm::TextForm(const Schema& schema, bool types_in_header)
    : schema_(&schema), types_in_header_(types_in_header), extra_per_row_(LINE_END.size() - 1) {
    for (int c = 0; c < schema.column_count; ++c) {
        quoted_[c] = quotes_values(schema.column_types[c]);
        extra_per_row_ += quoted_[c] ? 2 : 0;
    }
}

void TextForm::put_header(TextBuffer& out) const {
    const Schema& table = *schema_;
    out.put(table.name);
    out.put('(');
    for (int c = 0; c < table.column_count; ++c) {
        out.put(table.column_names[c]);
        if (types_in_header_) {
            out.put(' ');
            out.put(table.column_types[c]);
        }
        if (c < table.column_count - 1) out.put(", ");
    }
    out.put(')');
    out.end_line();
}
