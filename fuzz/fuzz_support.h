// Helpers of the fuzz targets beside the test support they share with the
// tests.
#pragma once

#include "support/test_support.h"

// The fuzz process's scratch folder: made on first use, removed at exit. It
// lies in memory (tmpfs) where the system has a place for it there, so that a
// fuzzed run never waits on the disk: replacing an output syncs it, which
// on a busy disk may take longer than the fuzzer gives an input.
const ScratchDir& scratch();

// Ends the process with a message when `holds` is false: the fuzzer keeps the
// input as a crash.
void check(bool holds, const char* what);
