// The end-to-end cases: each gives the input bytes, the expected output file
// (line ends written as "\n" here, stored as CR LF), the expected console
// text and the exit status. The tests run the tool on each; the fuzz targets
// take the inputs as their seed corpus, written by write_corpus.
#pragma once

#include <string>
#include <vector>

struct Case {
    const char* name;
    std::string input;
    std::string output;   // "\n" line ends; ignored when status is 1
    std::string console;  // standard output
    int status = 0;
};

const std::vector<Case>& end_to_end_cases();
