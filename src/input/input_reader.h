// Reads table blocks from the input file into the store.
#pragma once

#include <string>

#include "input/read_notes.h"
#include "platform/text_file.h"
#include "store/store.h"

// Why the reader refused the input: a line and what is wrong with it, or a
// read that the system refused. The driver puts it in words.
struct InputRefusal {
    bool unreadable = false;  // the system refused a read; no line is named
    long line = 0;            // the line refused, counted from 1
    std::string text;         // what is wrong with it
};

enum class BlockRead { read, none_left, refused };

// Reads the next table block of `input` into a new table of `store`: its
// header line, its row lines, and the empty line or end of input that closes
// it. The first block is the join list, read without column types. Returns
// none_left when the input ended before another block began, and refused
// with `refusal` filled when the input cannot be read. With `notes`, the
// table's notes are added to them: its header's line and what its row lines
// show (note_row).
BlockRead read_table(InputFile& input, Store& store, InputRefusal& refusal,
                     ReadNotes* notes = nullptr);

// Reads every table block of `input` into `store`; false with `refusal`
// filled when the input cannot be read. With `notes`, every table read gets
// its notes there, in file order.
bool read_tables(InputFile& input, Store& store, InputRefusal& refusal, ReadNotes* notes = nullptr);
