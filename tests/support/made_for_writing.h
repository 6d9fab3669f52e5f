// For the libraries loaded into the tool with LD_PRELOAD that act on the
// files it makes: made_for_writing.cpp takes over the system's open calls
// and tells the library of each file made for writing (opened to create it,
// with write access): the output file, or the new file that is to replace
// it. A library compiles that source beside its own.
#pragma once

// Called right after such a file is opened, with its descriptor; each
// library defines it.
void file_made_for_writing(int fd);
