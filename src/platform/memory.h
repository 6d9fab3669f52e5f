// Heap blocks for the layers that cannot know how the tool ends when memory
// runs out, and making their pages present ahead of use. A failure follows the rule of operator
// new: the installed new-handler is called (the tool installs its own, which ends the run) and the
// request tried again; with none installed the process aborts.
#pragma once

#include <cstddef>

// What a failed allocation does before it tries again, as operator new does:
// calls the new-handler, which may free memory and return, or end the run;
// aborts where none is installed.
void handle_allocation_failure();

// Ends the run as a failed allocation does, for a request that cannot be
// met at all (a size past what the machine can address): calls the
// new-handler, and aborts if there is none or it returns.
[[noreturn]] void memory_exhausted();

// Asks the memory guard installed for the run (InstalledMemoryGuard) for
// `bytes` about to be written, before they are; ends the run as a failed
// allocation does when they do not fit. Nothing where none is installed.
// make_present asks for its own pages: what it makes present needs no claim.
void claim_memory(std::size_t bytes);

// A block of `size` bytes, never null.
void* allocate(std::size_t size);
// `block` (or null) grown or shrunk to `size` bytes, never null; on failure
// the old block stays as it was until the handler has run.
void* reallocate(void* block, std::size_t size);

// Makes the pages that hold `bytes` bytes from `start`, part of one heap
// block, present and writable in one request, instead of one fault per page
// at the first write to each: far cheaper where faults are dear, as in
// virtual machines. The pages are reserved from the installed memory guard
// first (claim_memory), and held there until they are present. Where the
// system cannot make them present (a kernel older than 5.14, another system)
// they come at first write, as ever; where the guard or the system has no
// memory for them, ends the run as a failed allocation does. Safe to call
// from several threads at once.
void make_present(void* start, std::size_t bytes);

// Hands the whole pages among the `bytes` bytes from `start`, part of one
// heap block or of a private mapping of a file, back to the system: what
// they held is lost (a mapping reads it from the file again if touched), and
// they take memory again only once used. Nothing where the system cannot.
void give_back(void* start, std::size_t bytes);

// Has every heap block from 128 KiB on mapped on its own, for the whole
// process, so that freeing or shrinking one gives its memory back at once.
// Left to itself, the C library raises that size after such a block is
// freed, and blocks below it then come from heaps that keep what is freed
// or cut off them: a row block trimmed to its rows would keep its tail.
void map_large_blocks_apart();

// The size of a large page, where the system has them.
inline constexpr std::size_t LARGE_PAGE = std::size_t{2} << 20;

// A heap block of at least `size` bytes, `size` rounded up to whole large
// pages and placed on them, that comes as large pages where the system can:
// one fault and one clearing per large page instead of per 4 KiB one, and
// far cheaper first writes in virtual machines. `size` becomes what it
// holds. Grown, shrunk and freed as any block of allocate().
void* allocate_large_pages(std::size_t& size);
