// Helpers shared by the tests: scratch folders, files, running the tool.
#pragma once

#include <string>
#include <vector>

// A fresh folder under /tmp, removed with everything in it at the end.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// Every "\n" becomes "\r\n": the output file's line ends.
std::string crlf(const std::string& text);

struct ToolRun {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the built kotelix with `args` in folder `cwd`. `address_space_limit`,
// when not 0, caps the process's virtual memory (bytes).
ToolRun run_tool(const std::vector<std::string>& args, const std::string& cwd,
                 unsigned long address_space_limit = 0);

// Makes the in-process store ready to read `input` as an input file: writes
// it to a scratch file, empties the store and opens input_stream on it.
void open_input_text(const ScratchDir& dir, const std::string& input);
