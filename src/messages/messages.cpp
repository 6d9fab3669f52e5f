#include "messages/messages.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "format/header_rules.h"
#include "format/limits.h"
#include "platform/process.h"
#include "platform/processors.h"
#include "problem/problem.h"
#include "store/store.h"

#ifndef KOTELIX_VERSION
#error "KOTELIX_VERSION is set by CMakeLists.txt from project(VERSION)"
#endif

namespace {

// Begins the version line; the version follows.
constexpr std::string_view VERSION_LINE = "kotelix ";

// A field of `size` bytes holds a text of one byte less, its terminator
// taking the last.
int longest_text(int size) {
    return size - 1;
}

// The texts of the report of --check, with every number given as text, so
// that the manual's forms come from the same place as the lines.
std::string at_input_line(std::string_view input, std::string_view line) {
    return std::string(input) + ":" + std::string(line) + ": ";
}

std::string join_list_text(std::string_view input, std::string_view line, std::string_view entries,
                           std::string_view quoted_entries) {
    return at_input_line(input, line) + "tablalista: " + std::string(entries) + " nev (" +
           std::string(quoted_entries) + ")";
}

std::string table_text(std::string_view input, std::string_view line, std::string_view table,
                       std::string_view columns, std::string_view column_list,
                       std::string_view rows) {
    return at_input_line(input, line) + "tabla " + quoted(table) + ": " + std::string(columns) +
           " oszlop (" + std::string(column_list) + "), " + std::string(rows) + " sor";
}

std::string join_text(std::string_view number) {
    return std::string(number) + ". osszekapcsolas: ";
}

std::string equi_join_text(std::string_view number, std::string_view operands,
                           std::string_view column) {
    return join_text(number) + std::string(operands) +
           ", osszekapcsolo oszlop: " + std::string(column);
}

std::string product_text(std::string_view number, std::string_view operands) {
    return join_text(number) + std::string(operands) +
           ", szorzat: nincs azonos nevu es azonos tipusu oszloppar";
}

std::string type_differs_text(std::string_view number, std::string_view left_column,
                              std::string_view right_column) {
    return join_text(number) + "azonos nevu, de mas tipusu oszlopok: " + std::string(left_column) +
           " / " + std::string(right_column);
}

// Before a count of result rows that passed what 64 bits hold.
constexpr std::string_view AT_LEAST = "legalabb ";

std::string result_text(std::string_view rows, std::string_view columns) {
    return "eredmeny: " + std::string(rows) + " sor, " + std::string(columns) + " oszlop";
}

std::string_view warning_about(CheckWarning kind) {
    switch (kind) {
        case CheckWarning::short_row:
            return "kevesebb ertek all a sorban, mint ahany oszlopa van a tablanak: a hianyzo "
                   "ertekek uresek";
        case CheckWarning::blank_row:
            return "a sorban csak szokoz vagy tabulator all: nem ures sor, ezert nem zarja le a "
                   "tablat";
        case CheckWarning::header_like_row:
            return "a sor fejlecnek latszik, de az elozo tabla sora lett: ures sor kell elotte";
        case CheckWarning::spreadsheet_row:
            return "a sor egyetlen erteke pontosvesszot vagy idezojelet tartalmaz: az ertekeket "
                   "vesszo valasztja el, es aposztrofok koze tehetok";
        case CheckWarning::csv_row:
            return "idezojellel kezdodo ertek (CSV mezo?): az idezojel az ertek resze, a benne "
                   "allo vesszo ket ertekre bontja";
        case CheckWarning::after_quote_row:
            return "a sorban egy zaro aposztrof utan nem vesszo all: az a karakter elveszik (az "
                   "ertekben nem allhat aposztrof)";
        case CheckWarning::long_row:
            return "tobb ertek all a sorban, mint ahany oszlopa van a tablanak: a folosleges "
                   "ertekek elvesznek";
        case CheckWarning::key_not_plain_row:
            return "az int kapcsolo oszlop erteke nem egyszeru egesz szam (pl. 01, +1): az "
                   "ertekeket szovegkent hasonlitja ossze";
        case CheckWarning::unknown_type:
            return "van oszlop, amelynek tipusa nem int es nem char(N): tipusok nelkuli fejlecben "
                   "minden masodik nev tipusnak szamit";
        case CheckWarning::result_table:
            return "a tabla neve result: egy korabbi futas eredmenye lehet";
        case CheckWarning::repeated_table:
            return "mar volt ilyen nevu tabla: a tablalista mindig az elsot talalja, ezt a blokkot "
                   "semmi nem kapcsolja ossze";
        case CheckWarning::unnameable_table:
            return "a tabla neveben szokoz, vesszo vagy zarojel all: a tablalista nem nevezheti "
                   "meg";
        case CheckWarning::unread_after_ctrl_z:
            return "a sorban Ctrl-Z bajt all: ott veget er az input, az utana allo sorokat a "
                   "futas nem olvassa be";
        case CheckWarning::quoted_apostrophe_row:
            return "az ertekben aposztrof all, es a kiiras aposztrofok koze teszi: visszaolvasva "
                   "ott veget er";
        case CheckWarning::not_read_back:
            return "a sor a kiirt fajlbol nem olvashato vissza valtozatlanul: ha az output maga "
                   "az input, a futas elutasitva";
        case CheckWarning::not_utf8:
            return "a sorban nem UTF-8 bajt all: a fajl mas kodolasu";
    }
    return {};
}

constexpr CheckWarning CHECK_WARNINGS[] = {CheckWarning::short_row,
                                           CheckWarning::blank_row,
                                           CheckWarning::header_like_row,
                                           CheckWarning::spreadsheet_row,
                                           CheckWarning::csv_row,
                                           CheckWarning::after_quote_row,
                                           CheckWarning::long_row,
                                           CheckWarning::key_not_plain_row,
                                           CheckWarning::unknown_type,
                                           CheckWarning::result_table,
                                           CheckWarning::repeated_table,
                                           CheckWarning::unnameable_table,
                                           CheckWarning::unread_after_ctrl_z,
                                           CheckWarning::quoted_apostrophe_row,
                                           CheckWarning::not_read_back,
                                           CheckWarning::not_utf8};

// How a warning of `kind` ends, after the table: the count of its lines,
// where it has one.
std::string warning_count_text(CheckWarning kind, std::string_view count) {
    switch (kind) {
        case CheckWarning::unknown_type:
        case CheckWarning::result_table:
        case CheckWarning::repeated_table:
        case CheckWarning::unnameable_table:
            return {};
        case CheckWarning::unread_after_ctrl_z:
            return ", " + std::string(count) + " beolvasatlan sor";
        case CheckWarning::not_utf8:
            return ", " + std::string(count) + ". bajt";
        default:
            return ", " + std::string(count) + " ilyen sor";
    }
}

std::string warning_text(std::string_view input, std::string_view line, CheckWarning kind,
                         std::string_view table, std::string_view count) {
    std::string text = at_input_line(input, line) +
                       "figyelmeztetes: " + std::string(warning_about(kind)) + " (" +
                       quoted(table) + " blokk" + warning_count_text(kind, count) + ")";
    if (kind == CheckWarning::not_utf8) text += "; atalakitas: " + to_utf8_command(input);
    return text;
}

}  // namespace

std::string at_most(std::string_view what, int limit, std::string_view unit) {
    std::string text(what);
    text += " (legfeljebb ";
    text += std::to_string(limit);
    if (!unit.empty()) {
        text += ' ';
        text += unit;
    }
    text += ')';
    return text;
}

std::string_view row_loss_words(RowLoss loss) {
    switch (loss) {
        case RowLoss::extra_values:
            return "tobb ertek all a sorban, mint ahany oszlopa van a tablanak: a folosleges "
                   "ertekek elvesznenek";
        case RowLoss::names_as_types:
            return "tobb ertek all a sorban, mint ahany oszlopa van a tablanak (tipusok nelkuli "
                   "fejlecben minden masodik nev tipusnak szamit): a folosleges ertekek "
                   "elvesznenek";
        case RowLoss::after_quote:
            return "a sorban egy zaro aposztrof utan nem vesszo all: az a karakter elveszne";
        case RowLoss::quoted_apostrophe:
            return "az ertekben aposztrof all, es a kiiras aposztrofok koze teszi: "
                   "visszaolvasva az aposztrofnal veget erne";
        case RowLoss::changed_value:
            return "egy ertek aposztrofok nelkul kiirva mas lenne visszaolvasva (a sor elejen "
                   "allo szokoz elmarad, az ures sor lezarja a tablat)";
        case RowLoss::header_changes:
            return "a tablafej kiirva mas oszlopokkal olvasodna vissza";
    }
    return {};
}

void out_of_memory() {
    claim_process_end();
    std::fflush(stdout);
    std::fwrite(OUT_OF_MEMORY.data(), 1, OUT_OF_MEMORY.size(), stderr);
    std::fputc('\n', stderr);
    end_process(1);
}

std::string unknown_option_message(std::string_view argument) {
    const std::string shown(argument);
    return "Ismeretlen kapcsolo: " + shown + " (ha ez egy fajl neve, irja igy: ./" + shown +
           "); a kapcsolok:";
}

std::string threads_help_message() {
    return std::string(THREADS_VARIABLE) +
           "=N: N szalon fut (alapesetben a hasznalhato processzorok szama, legfeljebb " +
           std::to_string(MOST_THREADS_BY_DEFAULT) + ")";
}

std::string version_message() {
    return std::string(VERSION_LINE) + KOTELIX_VERSION;
}

std::string quoted(std::string_view text) {
    const std::size_t shown = shown_size(text);
    std::string out(1, '\'');
    out += text.substr(0, shown);
    out += '\'';
    if (shown < text.size()) out += "...";
    return out;
}

namespace {

// Why a file could not be opened or written, in words, for each problem but
// the system's unnamed ones.
std::string_view reason_text(FileError kind) {
    switch (kind) {
        case FileError::no_such_folder:
            return "nincs ilyen mappa";
        case FileError::no_such_file:
            return "nincs ilyen fajl";
        case FileError::is_a_folder:
            return "ez egy mappa, nem fajl";
        case FileError::no_permission:
            return "nincs hozza jogosultsag";
        case FileError::read_only:
            return "csak olvashato fajlrendszer";
        case FileError::no_space:
            return "nincs eleg hely a lemezen";
        case FileError::name_too_long:
            return "tul hosszu a nev";
        case FileError::too_many_links:
            return "tul sok szimbolikus link kovetkezik egymas utan, vagy korbe mutatnak";
        case FileError::busy:
            return "a fajl foglalt, nem cserelheto le (peldaul mashova csatolt fajl)";
        case FileError::not_permitted:
            return "a rendszer nem engedi (peldaul mas felhasznalo fajlja egy ragados bitu "
                   "mappaban)";
        case FileError::too_large:
            return "a fajl elerte a megengedett legnagyobb meretet";
        case FileError::reader_gone:
            return "az outputot olvaso program mar kilepett";
        case FileError::input_not_replaceable:
            return "ez az input fajl, es a mappajaban nem hozhato letre uj fajl: helyben irva "
                   "egy felbeszakadt futas az inputot is elrontana";
        case FileError::input_replaced:
            return "a neve mar egy masik fajlt jelol (lecsereltek vagy atneveztek)";
        case FileError::input_resized:
            return "megvaltozott a merete";
        case FileError::input_rewritten:
            return "megvaltozott a modositasanak ideje: a tartalma is valtozhatott";
        case FileError::none:
        case FileError::other:
            break;
    }
    return {};
}

// Every kind of problem that has words, for the list of messages.
constexpr FileError WORDED_PROBLEMS[] = {
    FileError::no_such_folder,        FileError::no_such_file,   FileError::is_a_folder,
    FileError::no_permission,         FileError::read_only,      FileError::no_space,
    FileError::name_too_long,         FileError::too_many_links, FileError::busy,
    FileError::not_permitted,         FileError::too_large,      FileError::reader_gone,
    FileError::input_not_replaceable, FileError::input_replaced, FileError::input_resized,
    FileError::input_rewritten,
};

}  // namespace

std::string file_problem_line(const FileProblem& problem) {
    if (problem.kind == FileError::none) return {};
    if (problem.kind == FileError::other)
        return std::string(REASON) + std::string(OTHER_REASON) + std::to_string(problem.code);
    return std::string(REASON) + std::string(reason_text(problem.kind));
}

std::string columns_read_note(std::string_view columns) {
    return " (beolvasott oszlopok: " + std::string(columns) + ")";
}

std::string similar_table_hint(std::string_view table) {
    return "Hasonlo nevu tabla: " + quoted(table) +
           " (a nevben a szokoz es a kis- es nagybetu is szamit)";
}

std::string no_join_list_hint(std::string_view first_block) {
    return "Az elso blokk mindig a tablalista, de ez adattablanak latszik: " + quoted(first_block);
}

std::string misspelt_table_hint(const std::vector<std::string_view>& tables) {
    std::string hint = "Hasonlo nevu tabla (elgepeles?): ";
    for (std::size_t t = 0; t < tables.size(); ++t) {
        if (t > 0) hint += ", ";
        hint += quoted(tables[t]);
    }
    return hint;
}

std::string header_read_as_row_hint(std::string_view table) {
    return "ez a sor tablafejnek latszik, de az elotte allo " + quoted(table) +
           " tabla soranak szamit, mert nem all elotte ures sor (a szokozt vagy tabot tartalmazo "
           "sor nem ures)";
}

std::string tables_read_hint(const std::vector<std::string_view>& tables, bool more) {
    std::string hint = "A beolvasott tablak: ";
    for (std::size_t t = 0; t < tables.size(); ++t) {
        if (t > 0) hint += ", ";
        hint += quoted(tables[t]);
    }
    if (more) hint += ", ...";
    return hint;
}

std::string input_line_prefix(std::string_view input, long line) {
    return std::string(input) + ":" + std::to_string(line) + ": ";
}

std::string line_too_long_message() {
    return at_most("tul hosszu sor", longest_text(LINE_SIZE), "karakter");
}

std::string too_many_tables_message() {
    return at_most("tul sok tabla", MAX_DATA_TABLES, "adattabla");
}

std::string table_name_too_long_message() {
    return at_most("tul hosszu tablanev", longest_text(TABLE_NAME_SIZE), "karakter");
}

std::string column_name_too_long_message() {
    return at_most("tul hosszu oszlopnev", longest_text(COLUMN_NAME_SIZE), "karakter");
}

std::string column_type_too_long_message() {
    return at_most("tul hosszu oszloptipus", longest_text(COLUMN_TYPE_SIZE), "karakter");
}

std::string value_too_long_message() {
    return at_most("tul hosszu ertek", longest_text(VALUE_SIZE), "karakter");
}

std::string too_many_columns_message() {
    return at_most("tul sok oszlop", MAX_COLUMNS);
}

std::string too_many_values_message() {
    return at_most("tul sok ertek", MAX_COLUMNS);
}

std::string result_too_wide_message() {
    return at_most("Az eredmeny tul sok oszlopbol allna", MAX_COLUMNS);
}

std::string check_join_list_line(std::string_view input, long line, int entries,
                                 std::string_view quoted_entries) {
    return join_list_text(input, std::to_string(line), std::to_string(entries), quoted_entries);
}

std::string check_table_line(std::string_view input, long line, std::string_view table, int columns,
                             std::string_view column_list, std::size_t rows) {
    return table_text(input, std::to_string(line), table, std::to_string(columns), column_list,
                      std::to_string(rows));
}

std::string check_first_operands(std::string_view left_table, std::string_view right_table) {
    return quoted(left_table) + " es " + quoted(right_table);
}

std::string check_later_operands(std::string_view right_table) {
    return "az eddigi eredmeny es " + quoted(right_table);
}

std::string check_equi_join_line(int number, std::string_view operands, std::string_view column) {
    return equi_join_text(std::to_string(number), operands, column);
}

std::string check_product_line(int number, std::string_view operands) {
    return product_text(std::to_string(number), operands);
}

std::string check_type_differs_line(int number, std::string_view left_column,
                                    std::string_view right_column) {
    return type_differs_text(std::to_string(number), left_column, right_column);
}

std::string check_result_line(std::uint64_t rows, bool at_least, int columns) {
    const std::string count = std::to_string(rows);
    return result_text(at_least ? std::string(AT_LEAST) + count : count, std::to_string(columns));
}

std::string to_utf8_command(std::string_view file) {
    return "iconv -f WINDOWS-1250 -t UTF-8 " + std::string(file) + " > <uj fajl>";
}

std::string check_warning(std::string_view input, long line, CheckWarning kind,
                          std::string_view table, long count) {
    return warning_text(input, std::to_string(line), kind, table, std::to_string(count));
}

std::vector<std::string> message_forms() {
    const auto followed_by = [](std::string_view message, std::string_view what) {
        return std::string(message) + std::string(what);
    };
    std::vector<std::string> forms(std::begin(HELP_OPTIONS), std::end(HELP_OPTIONS));
    forms.insert(forms.end(), {
                                  std::string(USAGE_MESSAGE),
                                  std::string(USAGE_EXAMPLE),
                                  std::string(JOIN_RULE_HELP),
                                  threads_help_message(),
                                  std::string(MANUAL_POINTER),
                                  followed_by(VERSION_LINE, "<version>"),
                                  unknown_option_message("<argument>"),
                                  std::string(OUT_OF_MEMORY),
                              });
    for (const FileError kind : WORDED_PROBLEMS)
        forms.push_back(file_problem_line({kind}));
    forms.push_back(std::string(REASON) + std::string(OTHER_REASON) + "<code>");
    forms.insert(forms.end(),
                 {
                     join_list_text("<input>", "<line>", "<count>", "<entries>"),
                     table_text("<input>", "<line>", "<table>", "<count>", "<columns>", "<rows>"),
                     equi_join_text("<number>", "<operands>", "<column>"),
                     product_text("<number>", "<operands>"),
                     check_first_operands("<table>", "<table>"),
                     check_later_operands("<table>"),
                     type_differs_text("<number>", "<column>", "<column>"),
                     result_text("<rows>", "<count>"),
                     result_text(std::string(AT_LEAST) + "<rows>", "<count>"),
                     std::string(CHECK_NO_JOIN),
                 });
    for (const CheckWarning kind : CHECK_WARNINGS)
        forms.push_back(warning_text("<input>", "<line>", kind, "<table>",
                                     kind == CheckWarning::not_utf8 ? "<column>" : "<count>"));
    for (std::string& form : problem_forms())
        forms.push_back(std::move(form));
    return forms;
}
