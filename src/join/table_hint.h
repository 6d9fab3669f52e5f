// A second line after the message about a join list entry that names no
// table read, pointing at the likely mistake.
#pragma once

#include <string>

// The hint for `entry`, or an empty text when nothing read is a near miss.
// Looks at the join list and the data tables in the slots.
std::string table_not_found_hint(const char* entry);
