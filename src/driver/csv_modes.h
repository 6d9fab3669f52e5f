// The two modes of CSV in and out: CSV files turned into an input file, and
// an input's tables and result turned into a folder of CSV files.
#pragma once

// Writes the input file `output_name` from the `count` CSV files `files`;
// returns the exit status after its message.
int import_csv_files(const char* output_name, int count, char* const* files);

// Reads and joins `input_name` as a run does, then writes the folder
// `folder_name` of CSV files; returns the exit status after its message.
int export_csv_folder(const char* input_name, const char* folder_name);
