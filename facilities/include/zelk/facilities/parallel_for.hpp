#pragma once
// Lends the core's parallel loops real threads.

#include "zelk/core/scanner.hpp"

namespace zelk::facilities {

// Runs the jobs on `threads` threads, the calling one included (0: one per hardware thread);
// the helper threads are started here and end when the last copy of the loop is destroyed.
// Jobs are handed out one at a time, so uneven jobs still keep every thread busy. Calls from
// several threads take turns. The first exception a job throws is rethrown to the caller once
// every thread has stopped working on the call.
core::ParallelFor threadParallelFor(unsigned threads = 0);

} // namespace zelk::facilities
