// --from-csv, --to-csv and --to-excel-csv end to end: what each writes, every kind of
// refusal with its place, the folder's rules and names, the round trip of
// random chains, and the join of imported tables against sqlite3's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "csv/csv_reader.h"
#include "format/limits.h"
#include "join/join_planning.h"
#include "messages/messages.h"
#include "problem/problem.h"
#include "support/random_chain.h"
#include "support/small_run.h"
#include "support/test_support.h"

namespace {

using Records = std::vector<std::vector<std::string>>;

// The records of CSV text `bytes`, read as the import reads them.
Records records_of(std::string_view bytes) {
    Records records;
    CsvLayout layout;
    Problem refusal;
    EXPECT_TRUE(find_csv_layout(bytes, layout, refusal));
    CsvRecords reader(bytes, layout);
    CsvRecord record;
    CsvNext next;
    while ((next = reader.next(record, refusal)) == CsvNext::record)
        records.emplace_back(record.fields().begin(), record.fields().end());
    EXPECT_EQ(next, CsvNext::ended);
    return records;
}

// The names of the files in `folder`, sorted.
std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct File {
    std::string name;
    std::string bytes;
};

TEST(FromCsv, WritesTheInputFileOfTheFiles) {
    const struct {
        std::vector<File> files;
        std::string input;
    } cases[] = {
        // The separator from the header, quotes dropped, types inferred, a
        // byte order mark dropped; the join list in the order of the files.
        {{{"people.csv",
           "\xEF\xBB\xBFid;name;city\r\n1;\"Kov\xC3\xA1"
           "cs \xC3\x81"
           "d\xC3\xA1m\";Budapest\r\n02;Bob;\r\n"},
          {"orders.csv", "id,amount\n1,10\n2,-5\n"}},
         "join(people, orders)\n\npeople(id char(2), name char(14), city char(8))\n"
         "'1','Kov\xC3\xA1"
         "cs \xC3\x81"
         "d\xC3\xA1m','Budapest'\n'02','Bob',''\n\n"
         // One type for columns of one name, so that they join.
         "orders(id char(2), amount int)\n'1',10\n'2',-5\n\n"},
        // A sep= line; a tie of separators goes to ","; an apostrophe
        // inside a value leaves it bare.
        {{{"a.csv", "sep=;\nx;y\nO'Brien;1.5\n"}, {"dir/b.c.csv", "p,q;r\n1,2;3\n"}},
         "join(a, b.c)\n\na(x char(7), y char(3))\nO'Brien,'1.5'\n\nb.c(p int, q;r "
         "char(3))\n1,'2;3'\n\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        std::filesystem::create_directory(dir.file("dir"));
        std::vector<std::string> args{"--from-csv", "out.txt"};
        for (const File& file : c.files) {
            write_file(dir.file(file.name), file.bytes);
            args.push_back(file.name);
        }
        const ToolRun run = run_tool(args, dir.path());
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(read_file(dir.file("out.txt")), crlf(c.input));
    }
}

// Files as exporters write them (excerpts of Debian's distro-info-data):
// rows that leave out their last empty cells come back through --to-csv
// with them, empty.
TEST(FromCsv, ShortRowsOfRealFilesComeBackWithTheirEmptyCells) {
    ScratchDir dir;
    write_file(dir.file("debian.csv"),
               "version,codename,series,created,release,eol,eol-lts,eol-elts\n"
               "1.1,Buzz,buzz,1993-08-16,1996-06-17,1997-06-05\n"
               "7,Wheezy,wheezy,2011-02-06,2013-05-04,2016-04-25,2018-05-31,2020-06-30\n"
               "14,Forky,forky,2025-08-09\n"
               ",Sid,sid,1993-08-16\n");
    write_file(dir.file("ubuntu.csv"),
               "version,codename,series,created,release,eol,eol-server,eol-esm,eol-legacy\n"
               "4.10,Warty Warthog,warty,2004-03-05,2004-10-20,2006-04-30\n"
               "6.06 LTS,Dapper Drake,dapper,2005-10-13,2006-06-01,2009-07-14,2011-06-01\n");
    ASSERT_EQ(run_tool({"--from-csv", "in.txt", "debian.csv", "ubuntu.csv"}, dir.path()).status, 0);
    const ToolRun run = run_tool({"--to-csv", "in.txt", "out"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_file(dir.file("out/debian.csv")),
              crlf("version,codename,series,created,release,eol,eol-lts,eol-elts\n"
                   "1.1,Buzz,buzz,1993-08-16,1996-06-17,1997-06-05,\"\",\"\"\n"
                   "7,Wheezy,wheezy,2011-02-06,2013-05-04,2016-04-25,2018-05-31,2020-06-30\n"
                   "14,Forky,forky,2025-08-09,\"\",\"\",\"\",\"\"\n"
                   "\"\",Sid,sid,1993-08-16,\"\",\"\",\"\",\"\"\n"));
    EXPECT_EQ(read_file(dir.file("out/ubuntu.csv")),
              crlf("version,codename,series,created,release,eol,eol-server,eol-esm,eol-legacy\n"
                   "4.10,Warty Warthog,warty,2004-03-05,2004-10-20,2006-04-30,\"\",\"\",\"\"\n"
                   "6.06 LTS,Dapper Drake,dapper,2005-10-13,2006-06-01,2009-07-14,2011-06-01,"
                   "\"\",\"\"\n"));
}

// NAME=FILE names a file's table; a file whose own name holds "=" is that
// file.
TEST(FromCsv, ATableNamedOnTheCommandLine) {
    const struct {
        std::string file;
        std::string argument;
        std::string join_list;
    } cases[] = {
        {"Ugyfelek 2024.csv", "ugyfelek=Ugyfelek 2024.csv", "join(ugyfelek)"},
        {"a=b.csv", "a=b.csv", "join(a=b)"},
        {"x.csv", "y=x.csv", "join(y)"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        write_file(dir.file(c.file), "k\n1\n");
        const ToolRun run = run_tool({"--from-csv", "out.txt", c.argument}, dir.path());
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(read_file(dir.file("out.txt")).substr(0, c.join_list.size()), c.join_list);
    }
}

TEST(FromCsv, RefusesWhatTheFormatCannotHoldAtItsPlace) {
    const struct {
        std::string name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"v.csv", "id,name\n1,\"Korea, Dem.\"\n",
         "v.csv:2: 2. oszlop ('name'): vesszo all az ertekben: 'Korea, Dem.' (a vesszo mindig "
         "lezarja az erteket)"},
        {"v.csv", "id,name\n1,\"a\nb\"\n", "v.csv:2: 2. oszlop ('name'): sortores all az ertekben"},
        {"v.csv", "id,name\n1,'x'\n",
         "v.csv:2: 2. oszlop ('name'): aposztroffal kezdodik az ertek: ''x'' (idezett erteket "
         "nyitna)"},
        {"z.csv",
         "id,name\n1,a\x1A"
         "b\n",
         "z.csv:2: 2. oszlop ('name'): Ctrl-Z bajt all az ertekben (az input vege lenne, ami "
         "utana all, elveszne)"},
        {"q.csv", "a,b\n1,\"x\n",
         "q.csv:2: 2. oszlop: a mezo nyito idezojelenek nincs parja a fajl vegeig"},
        {"m.csv", "a,b\n1,2,3\n", "m.csv:2: 3 mezo all a sorban, a fejlecsorban 2"},
        {"h.csv", "a b,c\n1,2\n",
         "h.csv:1: 1. oszlop: szokoz all az oszlopnevben: 'a b' (a szokoz lezarna a nevet; irja at "
         "peldaul alahuzasra)"},
        {"u.csv",
         std::string("\xFF\xFE"
                     "a\0,\0b\0",
                     8),
         "u.csv:1: a fajl UTF-16 kodolasunak latszik: UTF-8 szovegkent kell menteni"},
        {"my t.csv", "a\n1\n",
         "my t.csv: a fajl nevebol kapott tablanev nem allhat a tablalistaban: 'my t' (nem lehet "
         "ures, es nem lehet benne szokoz, vesszo, zarojel, sorvege, Ctrl-Z vagy nulla bajt)\n"
         "A tabla neve megadhato a fajl elott: <nev>=my t.csv"},
        {"d.csv", "id;ar\n1;-12,75\n",
         "d.csv:2: 2. oszlop ('ar'): tizedesvesszo all a szamban: '-12,75' (a vesszo elvalasztja "
         "az ertekeket: tizedespontot kell irni, peldaul 1.5)"},
        {"w.csv", "id;sz\xE9khely\n1;x\n",
         "w.csv:1: 2. oszlop: a mezoben nem UTF-8 karakter all: a fajl mas kodolasu (peldaul "
         "Windows-1250)\nUTF-8 szovegge kell alakitani, peldaul: iconv -f WINDOWS-1250 -t UTF-8 "
         "w.csv > <uj fajl>"},
        // Every fault at once, in file order, within the bound.
        {"h.csv",
         "a b;c d;e f\n" +
             [] {
                 std::string rows;
                 for (int r = 0; r < 20; ++r)
                     rows += "1;'x;2\n";
                 return rows;
             }(),
         "h.csv:1: 1. oszlop: szokoz all az oszlopnevben: 'a b' (a szokoz lezarna a nevet; irja at "
         "peldaul alahuzasra)\n"
         "h.csv:1: 2. oszlop: szokoz all az oszlopnevben: 'c d' (a szokoz lezarna a nevet; irja at "
         "peldaul alahuzasra)\n"
         "h.csv:1: 3. oszlop: szokoz all az oszlopnevben: 'e f' (a szokoz lezarna a nevet; irja at "
         "peldaul alahuzasra)\n" +
             [] {
                 std::string lines;
                 for (int r = 2; r < 19; ++r)
                     lines += "h.csv:" + std::to_string(r) +
                              ": 2. oszlop ('c d'): aposztroffal kezdodik az ertek: ''x' "
                              "(idezett erteket nyitna)\n";
                 return lines;
             }() +
             "... es meg 3 hiba"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        write_file(dir.file(c.name), c.bytes);
        write_file(dir.file("out.txt"), "old");
        const ToolRun run = run_tool({"--from-csv", "out.txt", c.name}, dir.path());
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.out, c.message + "\n");
        EXPECT_EQ(read_file(dir.file("out.txt")), "old");
        EXPECT_EQ(files_in(dir.path()).size(), 2u);
    }
}

TEST(FromCsv, AFileNotFoundOrTwoOfOneNameOrTooFewArguments) {
    ScratchDir dir;
    write_file(dir.file("a.csv"), "x\n1\n");
    std::filesystem::create_directory(dir.file("d"));
    write_file(dir.file("d/a.csv"), "y\n2\n");
    ToolRun run = run_tool({"--from-csv", "out.txt", "a.csv", "none.csv"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, std::string(INPUT_NOT_OPENED) + "none.csv\n" +
                           file_problem_line({FileError::no_such_file}) + "\n");
    run = run_tool({"--from-csv", "out.txt", "a.csv", "d/a.csv"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "d/a.csv: ugyanezt a tablanevet ('a') adja egy korabbi fajl neve is: a.csv\n");
    run = run_tool({"--from-csv", "out.txt"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.ends_with(std::string(FROM_CSV_HELP) + "\n"));
    EXPECT_FALSE(file_exists(dir.file("out.txt")));
}

TEST(ToCsv, WritesEveryTableReadAndTheResult) {
    ScratchDir dir;
    // Two blocks of one name, a table named result, names that differ in
    // case only; values with the separators a reader might guess.
    write_file(dir.file("in.txt"),
               "j(a, B)\n\na(k int, v char)\n1,'x; y'\n2,''\n\nB(k int, w char)\n1,\"q\"\n1,;\n\n"
               "b(z int)\n5\n\nresult(r int)\n9\n\na(k int)\n7\n");
    const ToolRun run = run_tool({"--to-csv", "in.txt", "out"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(files_in(dir.file("out")),
              (std::vector<std::string>{"B.csv", "a.csv", "a_2.csv", "b_2.csv", "result.csv",
                                        "result_2.csv"}));
    EXPECT_EQ(read_file(dir.file("out/a.csv")), crlf("k,v\n1,\"x; y\"\n2,\"\"\n"));
    EXPECT_EQ(read_file(dir.file("out/B.csv")), crlf("k,w\n1,\"\"\"q\"\"\"\n1,\";\"\n"));
    EXPECT_EQ(read_file(dir.file("out/result.csv")),
              crlf("k,v,w\n1,\"x; y\",\"\"\"q\"\"\"\n1,\"x; y\",\";\"\n"));
    EXPECT_EQ(read_file(dir.file("out/result_2.csv")), crlf("r\n9\n"));
    EXPECT_EQ(read_file(dir.file("out/a_2.csv")), crlf("k\n7\n"));
}

// --to-excel-csv writes the same folder as a spreadsheet set to Hungarian
// opens it: a byte order mark, ";" between fields, CR LF; in either form the
// result's columns of one name are made distinct in its header, and the
// import takes either folder back alike.
TEST(ToCsv, TheExcelFormAndTheResultsNamesMadeDistinct) {
    ScratchDir dir;
    write_file(dir.file("in.txt"),
               "j(a, b)\n\na(k int, code char(8))\n1,'x;y'\n2,'x y'\n\n"
               "b(k int, Code char(8), code char(3))\n1,'\xC3\xA1rv\xC3\xADz','q'\n\n");
    const struct {
        const char* option;
        std::string mark;
        std::string a, b, result;
    } cases[] = {
        {"--to-csv", "", "k,code\n1,\"x;y\"\n2,x y\n", "k,Code,code\n1,\xC3\xA1rv\xC3\xADz,q\n",
         "k,code,Code_2,code_3\n1,\"x;y\",\xC3\xA1rv\xC3\xADz,q\n"},
        {"--to-excel-csv", "\xEF\xBB\xBF", "k;code\n1;\"x;y\"\n2;x y\n",
         "k;Code;code\n1;\xC3\xA1rv\xC3\xADz;q\n",
         "k;code;Code_2;code_3\n1;\"x;y\";\xC3\xA1rv\xC3\xADz;q\n"},
    };
    std::string imported;
    for (const auto& c : cases) {
        const std::string folder = std::string("out") + c.option;
        ToolRun run = run_tool({c.option, "in.txt", folder}, dir.path());
        ASSERT_EQ(run.status, 0) << c.option << run.out;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(read_file(dir.file(folder + "/a.csv")), c.mark + crlf(c.a)) << c.option;
        EXPECT_EQ(read_file(dir.file(folder + "/b.csv")), c.mark + crlf(c.b)) << c.option;
        EXPECT_EQ(read_file(dir.file(folder + "/result.csv")), c.mark + crlf(c.result)) << c.option;
        run = run_tool({"--from-csv", "back.txt", folder + "/a.csv", folder + "/b.csv",
                        folder + "/result.csv"},
                       dir.path());
        ASSERT_EQ(run.status, 0) << c.option << run.out;
        if (imported.empty())
            imported = read_file(dir.file("back.txt"));
        else
            EXPECT_EQ(read_file(dir.file("back.txt")), imported) << c.option;
        std::filesystem::remove(dir.file("back.txt"));
    }
}

// An existing empty folder keeps its mode, owner and group in the folder
// that takes its place, whose files get a new file's mode; one that the user
// may not fill is refused and left as it was, as a read-only output file is.
// The tool runs as nobody (when the tests run as root), owning the folders.
TEST(ToCsv, AnExistingEmptyFolderKeepsItsModeOrIsRefused) {
    struct Case {
        mode_t mode;
        bool refused;
    };
    const Case cases[] = {{0700, false}, {0750, false}, {0775, false}, {0555, true}, {0500, true}};
    for (const Case& c : cases) {
        ScratchDir dir;
        chmod(dir.path().c_str(), 0777);
        write_file(dir.file("in.txt"), "j(a)\n\na(k int)\n1\n");
        chmod(dir.file("in.txt").c_str(), 0644);
        const std::string folder = dir.file("out");
        std::filesystem::create_directory(folder);
        const bool as_nobody = geteuid() == 0;
        if (as_nobody) {
            ASSERT_EQ(chown(folder.c_str(), UNPRIVILEGED_ID, UNPRIVILEGED_ID), 0);
        }
        chmod(folder.c_str(), c.mode);
        const ToolRun fresh =
            run_tool({"--to-csv", "in.txt", "fresh"}, dir.path(), {.unprivileged = true});
        ASSERT_EQ(fresh.status, 0) << fresh.out;
        const ToolRun run =
            run_tool({"--to-csv", "in.txt", "out"}, dir.path(), {.unprivileged = true});
        if (c.refused) {
            EXPECT_EQ(run.status, 1) << c.mode;
            EXPECT_EQ(run.out,
                      line(OUTPUT_FOLDER_NOT_MADE, "out") + reason(FileError::no_permission))
                << c.mode;
            EXPECT_TRUE(files_in(folder).empty()) << c.mode;
        } else {
            EXPECT_EQ(run.status, 0) << run.out;
            EXPECT_EQ(files_in(folder), std::vector<std::string>{"a.csv"}) << c.mode;
            struct stat made = {};
            struct stat fresh_made = {};
            ASSERT_EQ(stat(dir.file("out/a.csv").c_str(), &made), 0);
            ASSERT_EQ(stat(dir.file("fresh/a.csv").c_str(), &fresh_made), 0);
            EXPECT_EQ(made.st_mode & 07777, fresh_made.st_mode & 07777) << c.mode;
        }
        struct stat after = {};
        ASSERT_EQ(stat(folder.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, c.mode) << c.mode;
        if (as_nobody) {
            EXPECT_EQ(after.st_uid, UNPRIVILEGED_ID) << c.mode;
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"fresh", "in.txt", "out"})) << c.mode;
    }
}

TEST(ToCsv, TheFolderMustBeNewOrEmptyAndNothingIsLeftOnAFailure) {
    ScratchDir dir;
    write_file(dir.file("in.txt"), "j(a)\n\na(k int)\n1\n");
    std::filesystem::create_directory(dir.file("empty"));
    ToolRun run = run_tool({"--to-csv", "in.txt", "empty"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(files_in(dir.file("empty")), (std::vector<std::string>{"a.csv"}));

    run = run_tool({"--to-csv", "in.txt", "empty"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, std::string(OUTPUT_FOLDER_NOT_EMPTY) + "empty\n");
    run = run_tool({"--to-csv", "in.txt", "in.txt"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, std::string(OUTPUT_FOLDER_IS_FILE) + "in.txt\n");
    run = run_tool({"--to-csv", "in.txt", "none/out"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, std::string(OUTPUT_FOLDER_NOT_MADE) + "none/out\n" +
                           file_problem_line({FileError::no_such_folder}) + "\n");
    // A run's errors, before any folder is made.
    write_file(dir.file("bad.txt"), "j(x, a)\n\na(k int)\n1\n");
    run = run_tool({"--to-csv", "bad.txt", "new"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.starts_with(std::string(TABLE_NOT_FOUND) + "x\n"));
    // A folder where nothing may be written: no hidden folder stays.
    std::filesystem::create_directory(dir.file("locked"));
    chmod(dir.file("locked").c_str(), 0555);
    Limits limits;
    limits.unprivileged = true;
    chmod(dir.path().c_str(), 0777);
    chmod(dir.file("in.txt").c_str(), 0644);
    run = run_tool({"--to-csv", "in.txt", "locked/out"}, dir.path(), limits);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.starts_with(std::string(OUTPUT_FOLDER_NOT_MADE) + "locked/out\n"));
    EXPECT_TRUE(files_in(dir.file("locked")).empty());
    EXPECT_EQ(files_in(dir.path()),
              (std::vector<std::string>{"bad.txt", "empty", "in.txt", "locked"}));
    EXPECT_FALSE(file_exists(dir.file("new")));
}

// A join of 20,000 rows with 100, enough for a run to read and write on
// threads.
std::string large_input() {
    std::string text = "j(emp, dept)\n\nemp(id int, dept int)\n";
    for (int i = 0; i < 20000; ++i)
        text += std::to_string(i) + "," + std::to_string(i % 100) + "\n";
    text += "\ndept(dept int, title char(10))\n";
    for (int d = 0; d < 100; ++d)
        text += std::to_string(d) + ",'t" + std::to_string(d) + "'\n";
    return text;
}

// Signals that the tool cleans up after, sent while the hidden folder is
// written: right after the call that made it (the thread that made it held
// there), at the first write into its first file, and once that file took
// its name in it. Neither the folder nor anything in it stays.
TEST(ToCsv, ASignalWhileTheFolderIsWrittenLeavesNothing) {
    SKIP_WITHOUT_PRELOAD_LIBRARIES();
    ScratchDir dir;
    write_file(dir.file("in.txt"), large_input());
    for (const int threads : {1, 8}) {
        const ThreadsAsked asked(threads);
        for (const OutputMoment moment :
             {OutputMoment::folder, OutputMoment::begun, OutputMoment::renamed}) {
            for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
                const std::string what = std::to_string(threads) + " threads, at " +
                                         moment_name(moment) + ", signal " +
                                         std::to_string(signal_number);
                const int pid =
                    start_tool({"--to-csv", "in.txt", "out"}, dir.path(), {.stop_at = moment});
                ASSERT_TRUE(wait_until_stopped(pid)) << what << ": the tool did not stop";
                kill(pid, signal_number);
                kill(pid, SIGCONT);
                EXPECT_EQ(wait_tool(pid), 128 + signal_number) << what;
                EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"in.txt"})) << what;
                // What a failure left, so that the next case shows its own.
                for (const std::string& name : files_in(dir.path()))
                    if (name != "in.txt") std::filesystem::remove_all(dir.file(name));
            }
        }
    }
}

// Both modes write from their mapped inputs: one changed after it was read,
// while the output is written, may be in the output, which then does not
// take its place.
TEST(CsvModes, AnInputChangedWhileTheOutputIsWrittenFailsTheRun) {
    SKIP_WITHOUT_PRELOAD_LIBRARIES();
    const struct {
        std::vector<std::string> args;
        std::string changed;
    } cases[] = {
        {{"--to-csv", "in.txt", "out"}, "in.txt"},
        // The second file: each one is looked at.
        {{"--from-csv", "out.txt", "a.csv", "b.csv"}, "b.csv"},
    };
    ScratchDir dir;
    const std::string out_path = dir.file(".stdout");
    for (const int threads : {1, 8}) {
        const ThreadsAsked asked(threads);
        for (const auto& c : cases) {
            const std::string what = std::to_string(threads) + " threads, " + c.args[0];
            write_file(dir.file("in.txt"), large_input());
            write_file(dir.file("a.csv"), "k,v\n1,x\n");
            write_file(dir.file("b.csv"), "k,w\n1,y\n2,z\n");
            write_file(dir.file("out.txt"), "old");
            std::filesystem::remove_all(dir.file("out"));
            const int pid =
                start_tool(c.args, dir.path(), {.stop_at = OutputMoment::paused}, out_path);
            ASSERT_TRUE(wait_until_stopped(pid)) << what << ": the tool did not stop";
            // A digit of the last row overwritten: the same size.
            const std::string path = dir.file(c.changed);
            const int fd = open(path.c_str(), O_WRONLY);
            const auto size = static_cast<off_t>(std::filesystem::file_size(path));
            EXPECT_TRUE(fd >= 0 && pwrite(fd, "7", 1, size - 2) == 1) << what;
            close(fd);
            kill(pid, SIGCONT);
            EXPECT_EQ(wait_tool(pid), 1) << what;
            EXPECT_EQ(read_file(out_path),
                      line(INPUT_CHANGED, c.changed) + reason(FileError::input_rewritten))
                << what;
            std::filesystem::remove(out_path);
            EXPECT_EQ(files_in(dir.path()),
                      (std::vector<std::string>{"a.csv", "b.csv", "in.txt", "out.txt"}))
                << what;
            EXPECT_EQ(read_file(dir.file("out.txt")), "old") << what;
        }
    }
}

TEST(ToCsv, AFileThatCannotBeWrittenWholeIsNamedAndNothingIsLeft) {
    // Past the size limit of a file, the result's write fails after the
    // tables' files were written whole; the product's result takes many
    // buffers of the writer.
    ScratchDir dir;
    std::string input = "j(a, c)\n\na(k int, v char)\n";
    for (int r = 0; r < 50; ++r)
        input += std::to_string(r) + ",'x'\n";
    input += "\nc(n int)\n";
    for (int r = 0; r < 400; ++r)
        input += std::to_string(r) + "\n";
    write_file(dir.file("in.txt"), input);
    const ToolRun run = run_tool({"--to-csv", "in.txt", "out"}, dir.path(), {.file_bytes = 4000});
    EXPECT_EQ(run.status, 1);
    const std::size_t first_end = run.out.find('\n');
    ASSERT_NE(first_end, std::string::npos) << run.out;
    EXPECT_TRUE(run.out.starts_with(std::string(OUTPUT_NOT_WRITTEN) + ".out.kotelix-")) << run.out;
    EXPECT_TRUE(run.out.substr(0, first_end).ends_with("/result.csv")) << run.out;
    EXPECT_EQ(run.out.substr(first_end + 1), file_problem_line({FileError::too_large}) + "\n");
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"in.txt"});
}

// The result rows of a run's output, their values without apostrophes: an
// import types a column by its values, so a char column of numbers comes
// back as int.
std::vector<std::string> result_rows(const std::string& output) {
    std::vector<std::string> rows;
    std::size_t at = output.find("\r\nresult(");
    if (at == std::string::npos) return rows;
    at = output.find("\r\n", at + 2) + 2;
    for (;;) {
        const std::size_t end = output.find("\r\n", at);
        if (end == at || end == std::string::npos) return rows;
        std::string row = output.substr(at, end - at);
        std::erase(row, '\'');
        rows.push_back(row);
        at = end + 2;
    }
}

// Whether every column name of the data tables of `store` has one type
// (int or char) in all of them. An import gives the columns of one name one
// type, so that they join; where the input has an int and a char column of
// one name, which never join, the import would join them.
bool one_type_a_name(const Store& store) {
    std::map<std::string, bool> quoted;
    for (int t = 1; t < store.count(); ++t) {
        const Table& table = store.table(t);
        for (int c = 0; c < table.column_count; ++c) {
            const bool is_char = table.column_types[c][0] == 'c';
            if (!quoted.emplace(table.column_names[c], is_char).first->second != !is_char)
                return false;
        }
    }
    return true;
}

TEST(CsvRoundTrip, RandomChainsGiveTheSameResultRowsThroughCsv) {
    std::mt19937 random(4180);
    int joined = 0;
    for (int round = 0; joined < 40; ++round) {
        ScratchDir dir;
        Store store;
        const int tables = random_chain(store, random, {.most_first_rows = 30, .empty_one_in = 8});
        if (!one_type_a_name(store)) continue;
        write_file(dir.file("in.txt"), output_in_chunks(store, nullptr, 1, SIZE_MAX, dir));
        // Not every store is an input the format holds: an empty value
        // alone on its line is an empty line.
        ToolRun run = run_tool({"in.txt", "out.txt"}, dir.path());
        if (run.status != 0) continue;
        ++joined;
        run = run_tool({"--to-csv", "in.txt", "csv"}, dir.path());
        ASSERT_EQ(run.status, 0) << run.out;
        std::vector<std::string> args{"--from-csv", "back.txt"};
        for (int t = 1; t <= tables; ++t)
            args.push_back("csv/t" + std::to_string(t) + ".csv");
        run = run_tool(args, dir.path());
        ASSERT_EQ(run.status, 0) << run.out << read_file(dir.file("in.txt"));
        run = run_tool({"back.txt", "back_out.txt"}, dir.path());
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(result_rows(read_file(dir.file("back_out.txt"))),
                  result_rows(read_file(dir.file("out.txt"))))
            << read_file(dir.file("in.txt"));
    }
}

// sqlite3's join of the same CSV files, as CSV. The order of a run's
// result, each row of the first table with its partners in the order of the
// second, and so on, is asked for by the tables' row ids.
std::string sqlite_join(const ScratchDir& dir, const std::string& select) {
    write_file(dir.file("join.sql"),
               ".mode csv\n.import --csv a.csv a\n.import --csv b.csv b\n"
               ".import --csv c.csv c\n.headers on\n.output sqlite.csv\n" +
                   select + ";\n");
    const std::string command =
        "cd '" + dir.path() + "' && sqlite3 -bail :memory: < join.sql > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return read_file(dir.file("sqlite.csv"));
}

// `text` as a CSV field between double quotes, its double quotes doubled.
std::string csv_field(std::string_view text) {
    std::string field = "\"";
    for (const char c : text) {
        field += c;
        if (c == '"') field += c;
    }
    return field + "\"";
}

TEST(CsvAgainstSqlite, ImportedTablesJoinAsSqlite3JoinsTheFiles) {
    if (std::system("sqlite3 -version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "sqlite3 is not installed (scripts/install-deps.sh installs it)";
    std::mt19937 random(3);
    for (int round = 0; round < 10; ++round) {
        ScratchDir dir;
        // a joins b by k, then c as a product; some keys without partners,
        // some with many, values that CSV quotes.
        const char* words[] = {"x",
                               "Kov\xC3\xA1"
                               "cs \xC3\x81"
                               "d\xC3\xA1m",
                               "say \"hi\"",
                               "a;b",
                               " lead",
                               "O'Brien",
                               "7"};
        std::string a = "id,k,name\n", b = "k,title\n", c = "n\n";
        for (int r = 0; r < 40; ++r)
            a += std::to_string(r) + "," + std::to_string(random() % 12) + "," +
                 csv_field(words[random() % 7]) + "\n";
        for (int r = 0; r < 30; ++r)
            b += std::to_string(random() % 10) + ",t" + std::to_string(r) + "\n";
        for (int r = 0; r < 1 + round % 3; ++r)
            c += std::to_string(r) + "\n";
        write_file(dir.file("a.csv"), a);
        write_file(dir.file("b.csv"), b);
        write_file(dir.file("c.csv"), c);
        ToolRun run = run_tool({"--from-csv", "in.txt", "a.csv", "b.csv", "c.csv"}, dir.path());
        ASSERT_EQ(run.status, 0) << run.out;
        run = run_tool({"--to-csv", "in.txt", "out"}, dir.path());
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(records_of(read_file(dir.file("out/result.csv"))),
                  records_of(sqlite_join(dir,
                                         "SELECT a.id, a.k, a.name, b.title, c.n FROM a "
                                         "CROSS JOIN b ON a.k = b.k CROSS JOIN c "
                                         "ORDER BY a.rowid, b.rowid, c.rowid")));
    }
}

}  // namespace

namespace {

// The console text of `problem` about the CSV file or input `file`.
std::string words_of(Problem problem, const std::string& file) {
    problem.file = file;
    std::string text;
    for (const std::string& line : problem_lines(problem, file))
        text += line + "\n";
    return text;
}

// A CSV file of some 3 MB, which the import reads in many chunks.
std::string large_csv(char column) {
    std::string csv = std::string(1, column) + ",b\n";
    for (int r = 0; r < 200000; ++r)
        csv += std::to_string(r) + ",row " + std::to_string(r) + "\n";
    return csv;
}

}  // namespace

// Another process cuts an input short while a mode reads it, or writes what
// it read: every mode guards every mapped input, ends as a refused read of
// that file with status 1, and leaves nothing behind.
TEST(CsvModes, AnInputCutWhileAnyModeReadsItIsARefusedReadOfThatFile) {
    SKIP_WITHOUT_PRELOAD_LIBRARIES();
    std::string rows = "t(a int, b char(20))\n";
    for (int r = 0; r < 200000; ++r)
        rows += std::to_string(r) + ",'row " + std::to_string(r) + "'\n";
    const std::string input = "j(t)\n\n" + rows;
    const Problem input_not_read(Problem::Kind::input_not_read);
    const Problem csv_not_read(Problem::Kind::csv_not_read);
    const struct {
        const char* what;
        std::vector<std::string> args;
        int cut_mapping;
        std::string cut;  // the file cut
        Problem problem;
    } modes[] = {
        {"join", {"in.txt", "out.txt"}, 1, "in.txt", input_not_read},
        {"--check", {"--check", "in.txt"}, 1, "in.txt", input_not_read},
        {"--to-csv", {"--to-csv", "in.txt", "folder"}, 1, "in.txt", input_not_read},
        {"--from-csv, the first",
         {"--from-csv", "out.txt", "a.csv", "b.csv"},
         1,
         "a.csv",
         csv_not_read},
        {"--from-csv, a later",
         {"--from-csv", "out.txt", "a.csv", "b.csv"},
         2,
         "b.csv",
         csv_not_read},
    };
    for (const auto& mode : modes)
        for (const bool at_output : {false, true}) {
            // --check writes nothing: its cut is at the map alone.
            if (at_output && mode.args[0] == "--check") continue;
            ScratchDir dir;
            write_file(dir.file("in.txt"), input);
            write_file(dir.file("a.csv"), large_csv('a'));
            write_file(dir.file("b.csv"), large_csv('c'));
            write_file(dir.file("out.txt"), "keep me");
            const std::string about =
                std::string(mode.what) + (at_output ? ", at the output" : ", at the map");
            const ToolRun run =
                run_tool(mode.args, dir.path(),
                         {.cut_mapping = mode.cut_mapping, .cut_at_output = at_output});
            EXPECT_EQ(run.status, 1) << about;
            EXPECT_EQ(run.out, words_of(mode.problem, mode.cut)) << about;
            EXPECT_EQ(read_file(dir.file("out.txt")), "keep me") << about;
            EXPECT_EQ(names_in(dir.path()),
                      (std::set<std::string>{"in.txt", "a.csv", "b.csv", "out.txt"}))
                << about;
        }
}

// An output that is one of the inputs, in a folder where no new file can be
// made, would be written in place, and a failed write would lose it: every
// mode refuses it, whichever input it is and by whatever name, and every
// input keeps its bytes. --from-csv refuses any of its CSV files as its
// output, and a name that ends in .csv, wherever it is.
TEST(CsvModes, AnOutputThatIsAnInputIsRefusedAndEveryInputKept) {
    ScratchDir dir;
    const std::string folder = dir.file("shut");
    std::filesystem::create_directory(folder);
    const std::string input = "j(t)\n\nt(a int)\n1\n";
    const std::string csv_a = large_csv('a');
    const std::string csv_b = "c,d\n1,x\n";
    const std::string csv_c = "e\n5\n";
    write_file(folder + "/in.txt", input);
    write_file(folder + "/a.csv", csv_a);
    write_file(folder + "/b.tsv", csv_b);
    write_file(folder + "/c.dat", csv_c);
    std::filesystem::create_symlink("shut/b.tsv", dir.file("alias"));
    chmod(dir.path().c_str(), 0755);
    for (const char* file : {"in.txt", "a.csv", "b.tsv", "c.dat"})
        chmod((folder + "/" + file).c_str(), 0666);
    chmod(folder.c_str(), 0555);
    const auto output_problem = [](Problem::Kind kind, const std::string& output) {
        Problem problem(kind);
        problem.text = output;
        if (kind == Problem::Kind::output_not_opened)
            problem.why = {FileError::input_not_replaceable};
        return problem;
    };
    const std::vector<std::string> csvs = {"shut/a.csv", "shut/b.tsv", "shut/c.dat"};
    const auto from_csv = [&](const std::string& output) {
        std::vector<std::string> args = {"--from-csv", output};
        args.insert(args.end(), csvs.begin(), csvs.end());
        return args;
    };
    const struct {
        const char* what;
        std::vector<std::string> args;
        Problem problem;
    } cases[] = {
        {"the join's input",
         {"shut/in.txt", "shut/in.txt"},
         output_problem(Problem::Kind::output_not_opened, "shut/in.txt")},
        {"the first CSV", from_csv("shut/a.csv"),
         output_problem(Problem::Kind::output_named_csv, "shut/a.csv")},
        {"a later CSV", from_csv("shut/b.tsv"),
         output_problem(Problem::Kind::output_is_csv_input, "shut/b.tsv")},
        {"a later CSV under another name", from_csv("alias"),
         output_problem(Problem::Kind::output_is_csv_input, "alias")},
        {"the last CSV", from_csv("shut/c.dat"),
         output_problem(Problem::Kind::output_is_csv_input, "shut/c.dat")},
        {"a new file named as a CSV", from_csv("new.CSV"),
         output_problem(Problem::Kind::output_named_csv, "new.CSV")},
    };
    for (const auto& c : cases) {
        const ToolRun run = run_tool(c.args, dir.path(), {.unprivileged = true});
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.out, words_of(c.problem, c.args[1])) << c.what;
        EXPECT_TRUE(read_file(folder + "/a.csv") == csv_a) << c.what;
        EXPECT_EQ(read_file(folder + "/b.tsv"), csv_b) << c.what;
        EXPECT_EQ(read_file(folder + "/c.dat"), csv_c) << c.what;
        EXPECT_EQ(read_file(folder + "/in.txt"), input) << c.what;
        EXPECT_EQ(names_in(folder), (std::set<std::string>{"in.txt", "a.csv", "b.tsv", "c.dat"}))
            << c.what;
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"shut", "alias"})) << c.what;
    }
    chmod(folder.c_str(), 0755);
}

// A CSV file the system will not read gets the CSV read message; more CSV
// files than data tables are refused before any is opened, however many.
TEST(FromCsv, AFileNotReadAndTooManyFilesAreRefusedAsCsv) {
    ScratchDir dir;
    ToolRun run = run_tool({"--from-csv", "out.txt", "/proc/self/mem"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, words_of(Problem(Problem::Kind::csv_not_read), "/proc/self/mem"));
    for (const int count : {MAX_DATA_TABLES + 1, 100000}) {
        std::vector<std::string> args = {"--from-csv", "out.txt"};
        for (int f = 0; f < count; ++f)
            args.push_back("none" + std::to_string(f));
        run = run_tool(args, dir.path());
        EXPECT_EQ(run.status, 1) << count;
        EXPECT_EQ(run.out, words_of(Problem(Problem::Kind::csv_too_many_tables), "")) << count;
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
}
