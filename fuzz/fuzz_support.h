// Helpers shared by the fuzz targets: a scratch folder, files, checks.
#pragma once

#include <string>
#include <string_view>

// A folder of this process's own, made on first use and removed at exit;
// `name` gives the path of a file in it.
std::string scratch_file(std::string_view name);

void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);

// Ends the process with a message when `holds` is false: the fuzzer keeps the
// input as a crash.
void check(bool holds, const char* what);
