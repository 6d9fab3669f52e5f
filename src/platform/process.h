// Process-wide settings that the tool makes before its run.
#pragma once

// A write past the file size limit, or to a pipe nobody reads any more,
// would end the process by a signal without a word. Ignoring those signals
// makes the write fail instead, so that the run ends with its own message and
// status. Systems without such signals need nothing.
void ignore_write_signals();
