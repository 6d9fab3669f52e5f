// The three file classes at once, for the files that have not yet moved to
// the one they use: InputFile (platform/input_file.h), TextBuffer
// (platform/text_buffer.h), OutputFile (platform/output_file.h).
#pragma once

#include "platform/input_file.h"
#include "platform/output_file.h"
#include "platform/text_buffer.h"
