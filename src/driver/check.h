// kotelix --check INPUT: what a run would do with the input, told without
// writing any file.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "driver/run.h"
#include "format/header_line.h"
#include "join/result_count.h"
#include "messages/messages.h"
#include "store/store.h"

// What --check reports, as data, made once: the command prints it, the
// library gives it. Its tables and names are the run's store's, so it lives
// no longer than its run.
struct CheckReport {
    // A table read (the join list first), and the line of its header.
    struct TableRead {
        long header_line;
        const Table* table;
    };
    // Join `number` of the chain, counted from 1: its right operand, joined
    // on `key` (a column of the result so far, equal in name and type to
    // one of `right`) or, without one, a product; and the pairs of columns
    // equal in name but not in type, the left's first.
    struct Join {
        int number;
        const Schema* right;
        std::optional<HeaderColumn> key;
        std::vector<std::pair<HeaderColumn, HeaderColumn>> type_differences;
    };
    // A warning about `count` row lines of table `table` (or its header,
    // count 1), the first at line `line`; of the input not UTF-8, `count`
    // is the column of its first such byte in that line.
    struct Warning {
        long line;
        CheckWarning kind;
        const char* table;
        long count;
    };

    std::vector<TableRead> tables;
    // The chain's first operand, its joins and its result's rows and
    // columns; none of them when the join list joins nothing.
    const Schema* first = nullptr;
    std::vector<Join> joins;
    RowCount result_rows;
    int result_columns = 0;
    std::vector<Warning> warnings;
};

// Reads and plans the input of `run` exactly as a run does, and makes the
// report of what a run would do; or the problem that would end the run,
// with the warnings, where the input was read, that may explain it.
std::optional<Problem> check_report(Run& run, CheckReport& report);

// Reads and plans the input file `input_name` exactly as a run does and
// prints what the run would do: every table read, each join of the chain,
// the number of result rows, then the warnings about row lines that are
// valid but likely a mistake. Returns the run's status: 0 when it would
// succeed (as far as the input tells), else 1 after the run's own message.
int check_input(const char* input_name);
