#pragma once
// Hands the heap's free pages back to the system.

namespace zelk::facilities {

// After a scan that read many logs: the allocator keeps the freed read buffers and parse
// results otherwise (in the arena of every thread that touched them), and a resident that read
// gigabytes once would stay that large all day.
// Does nothing where the allocator offers no such call.
void returnFreeMemory();

} // namespace zelk::facilities
