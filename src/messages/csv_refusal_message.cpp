#include "messages/messages.h"

#include <cstddef>
#include <string_view>

#include "format/limits.h"

namespace {

// How much of a name or a value a message shows.
constexpr std::size_t LONGEST_SHOWN = 60;

// `text` between apostrophes, at most LONGEST_SHOWN bytes of it, cut where a
// UTF-8 character begins and followed by "..." when cut; a control byte is
// shown as "?", so that the message stays one line.
std::string shown(std::string_view text) {
    std::size_t keep = text.size();
    if (keep > LONGEST_SHOWN) {
        keep = LONGEST_SHOWN;
        while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80)
            --keep;
    }
    std::string out(1, '\'');
    for (const char c : text.substr(0, keep))
        out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    out += '\'';
    if (keep < text.size()) out += "...";
    return out;
}

std::string at_most(int limit, std::string_view unit = {}) {
    std::string text = " (legfeljebb ";
    text += std::to_string(limit);
    if (!unit.empty()) {
        text += ' ';
        text += unit;
    }
    text += ')';
    return text;
}

// "<file>: ", "<file>:<line>: " or "<file>:<line>: <column>. oszlop: ", the
// column named too when `named`.
std::string place(const CsvRefusal& refusal, bool with_column = true, bool named = false) {
    std::string text = refusal.file;
    if (refusal.line > 0) {
        text += ':';
        text += std::to_string(refusal.line);
    }
    text += ": ";
    if (with_column && refusal.column > 0) {
        text += std::to_string(refusal.column);
        text += ". oszlop";
        if (named) {
            text += " (";
            text += shown(refusal.first);
            text += ')';
        }
        text += ": ";
    }
    return text;
}

// The place of a value: its column named too.
std::string value_place(const CsvRefusal& refusal) {
    return place(refusal, true, true);
}

}  // namespace

std::string csv_refusal_message(const CsvRefusal& refusal) {
    const std::string& first = refusal.first;
    switch (refusal.kind) {
        case CsvFault::not_read:
            return "Nem sikerult beolvasni a CSV fajlt: " + refusal.file;
        case CsvFault::utf16:
            return place(refusal) +
                   "a fajl UTF-16 kodolasunak latszik: UTF-8 szovegkent kell menteni";
        case CsvFault::unknown_separator:
            return place(refusal) + "a 'sep=' sor ismeretlen elvalasztot ad meg: " + shown(first) +
                   " (vesszo, pontosvesszo vagy tabulator lehet)";
        case CsvFault::no_header:
            return place(refusal) + "a fajl ures: hianyzik a fejlecsor";
        case CsvFault::quote_in_field:
            return place(refusal) +
                   "idezojel all a mezoben, amely nem idezojellel kezdodik (az ilyen mezot "
                   "idezojelek koze kell tenni, a benne allo idezojelet megkettozve)";
        case CsvFault::text_after_quote:
            return place(refusal) +
                   "szoveg all a mezo zaro idezojele utan (a mezoben allo idezojelet meg kell "
                   "kettozni)";
        case CsvFault::unclosed_quote:
            return place(refusal) + "a mezo nyito idezojelenek nincs parja a fajl vegeig";
        case CsvFault::field_count:
            return place(refusal, false) + first + " mezo all a sorban, a fejlecsorban " +
                   refusal.second;
        case CsvFault::too_many_tables:
            return "tul sok CSV fajl" + at_most(MAX_DATA_TABLES);
        case CsvFault::table_name_too_long:
            return place(refusal) + "a fajl nevebol kapott tablanev tul hosszu" +
                   at_most(TABLE_NAME_SIZE - 1, "karakter") + ": " + shown(first);
        case CsvFault::table_name_unfit:
            return place(refusal) +
                   "a fajl nevebol kapott tablanev nem allhat a tablalistaban: " + shown(first) +
                   " (nem lehet ures, es nem lehet benne szokoz, vesszo, zarojel, sorvege, "
                   "Ctrl-Z vagy nulla bajt)";
        case CsvFault::same_table_name:
            return place(refusal) + "ugyanezt a tablanevet (" + shown(first) +
                   ") adja egy korabbi fajl neve is: " + refusal.second;
        case CsvFault::too_many_columns:
            return place(refusal) + "tul sok oszlop" + at_most(MAX_COLUMNS);
        case CsvFault::column_name_empty:
            return place(refusal) + "ures az oszlopnev";
        case CsvFault::column_name_too_long:
            return place(refusal) + "tul hosszu oszlopnev" +
                   at_most(COLUMN_NAME_SIZE - 1, "karakter") + ": " + shown(first);
        case CsvFault::column_name_space:
            return place(refusal) + "szokoz all az oszlopnevben: " + shown(first) +
                   " (a szokoz lezarna a nevet; irja at peldaul alahuzasra)";
        case CsvFault::column_name_unfit:
            return place(refusal) + "az oszlopnev nem allhat a tablafejben: " + shown(first) +
                   " (nem lehet benne vesszo, par nelkuli zarojel, sorvege, Ctrl-Z vagy nulla "
                   "bajt)";
        case CsvFault::value_too_long:
            return value_place(refusal) + "tul hosszu ertek" + at_most(VALUE_SIZE - 1, "karakter") +
                   ": " + shown(refusal.second);
        case CsvFault::value_comma:
            return value_place(refusal) + "vesszo all az ertekben: " + shown(refusal.second) +
                   " (a vesszo mindig lezarja az erteket)";
        case CsvFault::value_line_break:
            return value_place(refusal) + "sortores all az ertekben";
        case CsvFault::value_ctrl_z:
            return value_place(refusal) +
                   "Ctrl-Z bajt all az ertekben (az input vege lenne, ami utana all, elveszne)";
        case CsvFault::value_zero_byte:
            return value_place(refusal) + "nulla bajt all az ertekben";
        case CsvFault::value_apostrophe_first:
            return value_place(refusal) +
                   "aposztroffal kezdodik az ertek: " + shown(refusal.second) +
                   " (idezett erteket nyitna)";
        case CsvFault::value_spaces_and_apostrophe:
            return value_place(refusal) +
                   "szokozzel kezdodik es aposztrofot tartalmaz az elso oszlop erteke: " +
                   shown(refusal.second) +
                   " (a sor eleji szokozok elvesznenek, aposztrofok kozott pedig az aposztrof "
                   "lezarna az erteket)";
    }
    return {};
}
