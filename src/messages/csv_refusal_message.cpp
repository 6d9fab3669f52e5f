#include "messages/messages.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "format/limits.h"

namespace {

// The line and column of a refusal as its message shows them: numbers, or
// the placeholders of the manual's list; empty for none.
struct Place {
    std::string line;
    std::string column;
};

// "<file>: ", "<file>:<line>: " or "<file>:<line>: <column>. oszlop: ", the
// column named too when `named`.
std::string place(const CsvRefusal& refusal, const Place& at, bool with_column = true,
                  bool named = false) {
    std::string text = refusal.file;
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
            text += quoted(refusal.first);
            text += ')';
        }
        text += ": ";
    }
    return text;
}

std::string refusal_words(const CsvRefusal& refusal, const Place& at) {
    const std::string& first = refusal.first;
    switch (refusal.kind) {
        case CsvFault::not_read:
            return "Nem sikerult beolvasni a CSV fajlt: " + refusal.file;
        case CsvFault::utf16:
            return place(refusal, at) +
                   "a fajl UTF-16 kodolasunak latszik: UTF-8 szovegkent kell menteni";
        case CsvFault::unknown_separator:
            return place(refusal, at) +
                   "a 'sep=' sor ismeretlen elvalasztot ad meg: " + quoted(first) +
                   " (vesszo, pontosvesszo vagy tabulator lehet)";
        case CsvFault::no_header:
            return place(refusal, at) + "a fajl ures: hianyzik a fejlecsor";
        case CsvFault::quote_in_field:
            return place(refusal, at) +
                   "idezojel all a mezoben, amely nem idezojellel kezdodik (az ilyen mezot "
                   "idezojelek koze kell tenni, a benne allo idezojelet megkettozve)";
        case CsvFault::text_after_quote:
            return place(refusal, at) +
                   "szoveg all a mezo zaro idezojele utan (a mezoben allo idezojelet meg kell "
                   "kettozni)";
        case CsvFault::unclosed_quote:
            return place(refusal, at) + "a mezo nyito idezojelenek nincs parja a fajl vegeig";
        case CsvFault::field_count:
            return place(refusal, at, false) + first + " mezo all a sorban, a fejlecsorban " +
                   refusal.second;
        case CsvFault::too_many_tables:
            return "tul sok CSV fajl" + at_most({}, MAX_DATA_TABLES);
        case CsvFault::table_name_too_long:
            return place(refusal, at) + "a fajl nevebol kapott tablanev tul hosszu" +
                   at_most({}, TABLE_NAME_SIZE - 1, "karakter") + ": " + quoted(first);
        case CsvFault::table_name_unfit:
            return place(refusal, at) +
                   "a fajl nevebol kapott tablanev nem allhat a tablalistaban: " + quoted(first) +
                   " (nem lehet ures, es nem lehet benne szokoz, vesszo, zarojel, sorvege, "
                   "Ctrl-Z vagy nulla bajt)";
        case CsvFault::same_table_name:
            return place(refusal, at) + "ugyanezt a tablanevet (" + quoted(first) +
                   ") adja egy korabbi fajl neve is: " + refusal.second;
        case CsvFault::too_many_columns:
            return place(refusal, at) + "tul sok oszlop" + at_most({}, MAX_COLUMNS);
        case CsvFault::column_name_empty:
            return place(refusal, at) + "ures az oszlopnev";
        case CsvFault::column_name_too_long:
            return place(refusal, at) + "tul hosszu oszlopnev" +
                   at_most({}, COLUMN_NAME_SIZE - 1, "karakter") + ": " + quoted(first);
        case CsvFault::column_name_space:
            return place(refusal, at) + "szokoz all az oszlopnevben: " + quoted(first) +
                   " (a szokoz lezarna a nevet; irja at peldaul alahuzasra)";
        case CsvFault::column_name_unfit:
            return place(refusal, at) + "az oszlopnev nem allhat a tablafejben: " + quoted(first) +
                   " (nem lehet benne vesszo, par nelkuli zarojel, sorvege, Ctrl-Z vagy nulla "
                   "bajt)";
        case CsvFault::value_too_long:
            return place(refusal, at, true, true) + "tul hosszu ertek" +
                   at_most({}, VALUE_SIZE - 1, "karakter") + ": " + quoted(refusal.second);
        case CsvFault::value_comma:
            return place(refusal, at, true, true) +
                   "vesszo all az ertekben: " + quoted(refusal.second) +
                   " (a vesszo mindig lezarja az erteket)";
        case CsvFault::value_line_break:
            return place(refusal, at, true, true) + "sortores all az ertekben";
        case CsvFault::value_ctrl_z:
            return place(refusal, at, true, true) +
                   "Ctrl-Z bajt all az ertekben (az input vege lenne, ami utana all, elveszne)";
        case CsvFault::value_zero_byte:
            return place(refusal, at, true, true) + "nulla bajt all az ertekben";
        case CsvFault::value_apostrophe_first:
            return place(refusal, at, true, true) +
                   "aposztroffal kezdodik az ertek: " + quoted(refusal.second) +
                   " (idezett erteket nyitna)";
        case CsvFault::value_spaces_and_apostrophe:
            return place(refusal, at, true, true) +
                   "szokozzel kezdodik es aposztrofot tartalmaz az elso oszlop erteke: " +
                   quoted(refusal.second) + " (a szokozok elvesznenek, vagy az aposztrof lezarna)";
    }
    return {};
}

}  // namespace

std::string csv_refusal_message(const CsvRefusal& refusal) {
    return refusal_words(refusal, {refusal.line > 0 ? std::to_string(refusal.line) : "",
                                   refusal.column > 0 ? std::to_string(refusal.column) : ""});
}

std::vector<std::string> csv_refusal_forms() {
    std::vector<std::string> forms;
    for (int kind = 0; kind <= static_cast<int>(CsvFault::value_spaces_and_apostrophe); ++kind) {
        const auto fault = static_cast<CsvFault>(kind);
        // The faults of a record's field are told at their line and column;
        // those of the file name or the whole file, at neither or at a line.
        const bool of_name = fault == CsvFault::not_read || fault == CsvFault::too_many_tables ||
                             fault == CsvFault::table_name_too_long ||
                             fault == CsvFault::table_name_unfit ||
                             fault == CsvFault::same_table_name;
        const bool of_line = fault == CsvFault::utf16 || fault == CsvFault::unknown_separator ||
                             fault == CsvFault::no_header || fault == CsvFault::field_count;
        CsvRefusal refusal = csv_refusal(fault, 0, 0, "<name>", "<value>");
        refusal.file = fault == CsvFault::too_many_tables ? "" : "<file>";
        if (fault == CsvFault::field_count) {
            refusal.first = "<count>";
            refusal.second = "<count>";
        }
        if (fault == CsvFault::same_table_name) refusal.second = "<file>";
        forms.push_back(refusal_words(
            refusal, {of_name ? "" : "<line>", of_name || of_line ? "" : "<column>"}));
    }
    return forms;
}
