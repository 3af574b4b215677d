#pragma once
// Lends the core's parallel loops real threads.

#include "zelk/core/scanner.hpp"

namespace zelk::facilities {

// Runs the jobs on up to `threads` threads, the calling one included (0: one per hardware
// thread). Jobs are handed out one at a time, so uneven jobs still keep every thread busy.
// The first exception a job throws is rethrown to the caller once all threads are done.
core::ParallelFor threadParallelFor(unsigned threads = 0);

} // namespace zelk::facilities
