#pragma once
// The heap of `zelk report`, set up for a program that builds tens of megabytes and exits.

namespace zelk::app {

// glibc's allocator reads its settings only at start, from GLIBC_TUNABLES. On Linux with
// glibc, when none are set, this starts the same program again with settings that suit a
// report (see the .cpp), and returns only if that could not be done. Elsewhere, or when the
// user set tunables of their own, it does nothing.
void restartWithReportHeap(char** argv);

} // namespace zelk::app
