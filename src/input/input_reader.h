// Reads the table blocks of the input file into the store.
#pragma once

#include <cstddef>
#include <optional>

#include "input/read_notes.h"
#include "platform/chunk_runner.h"
#include "platform/input_file.h"
#include "problem/problem.h"
#include "store/store.h"

enum class BlockRead { read, none_left, refused };

// The smallest chunk of row lines, in bytes: the first chunk of every
// table, read on the calling thread, so that a table this small starts no
// threads; the chunks that threads share are 2 to 16 times as large.
inline constexpr std::size_t ROW_CHUNK_BYTES = std::size_t{1} << 20;

// Whether reading an input of `bytes` bytes may share a table's rows among
// threads: only a table whose rows go on past its first chunk, with at least
// SHARED_FROM smallest chunks of input left after it, has them shared, so a
// smaller input never starts any.
bool may_read_on_threads(std::size_t bytes, std::size_t chunk_bytes = ROW_CHUNK_BYTES);

// Reads every table block of `input` into `store`, in file order: each
// block's header line, its row lines, and the empty line or end of input
// that closes it; the first block is the join list, read without column
// types. The input is taken into memory whole (unless the caller loaded it
// already) and stays there: the tables that the join list's chain does not
// look up keep their rows as lines in it (RowBlock), so it must outlive the
// store's use of them; the caller guards a mapping of it against a cut that
// another process makes to the file (InputFile::guard_mapping). The row
// lines are parsed in chunks of `chunk_bytes` (tests make them small) into
// blocks of rows of their own, on the threads of `runner` (with one, all on
// the calling thread), which has room for two slots a thread, and the first row line that begins as
// each join list entry's header is noted in the store (HeaderLikeRows), for the hint beside a table
// not found. The problem when the input cannot be read: the first fault in
// file order, with its line's number, as reading line after line would meet
// it; none when it is read. With `notes`, the notes of every table read are
// added to it, one per table in file order.
std::optional<Problem> read_tables(InputFile& input, Store& store, ChunkRunner& runner,
                                   ReadNotes* notes = nullptr,
                                   std::size_t chunk_bytes = ROW_CHUNK_BYTES);
