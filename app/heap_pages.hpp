#pragma once
// The heap of `zelk report` in transparent huge pages where the system offers them.

namespace zelk::app {

// A report builds tens of megabytes of records afresh, and where page faults are dear (as on
// virtual machines) faulting them in 4 KiB at a time costs a third of a warm report. glibc
// backs its heap with huge pages when its tunables ask for it, and reads them only at start:
// so, on Linux with glibc, when the kernel leaves huge pages to the programs that ask and no
// tunables are set, this starts the same program again with them, and returns only if that
// could not be done. Elsewhere it does nothing.
void restartWithHugeHeapPages(char** argv);

} // namespace zelk::app
