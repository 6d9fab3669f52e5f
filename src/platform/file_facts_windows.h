// Names as Windows' file functions take them, for the Windows files of this
// folder.
#pragma once

#include <string>

// `text` in UTF-8 as the wide text the system's file functions take.
std::wstring wide_text(const std::string& text);
// Whether the last part of `path` names a device (NUL, CON, PRN, AUX, COM1
// to COM9, LPT1 to LPT9, in any case, with or without an extension).
bool names_a_device(const std::string& path);
// The errno value closest to the code of the last system call that failed
// (GetLastError()), for file_problem(); EIO for one without a close match.
int errno_of_last_error();
