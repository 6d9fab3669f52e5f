// The text mode of files, which Linux lacks and this tool keeps everywhere:
// a Ctrl-Z ends a text that is read, and lines are written with CR LF.
#pragma once

// The byte that ends a text, wherever it stands.
inline constexpr char CTRL_Z = 0x1A;
