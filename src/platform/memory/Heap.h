#pragma once
// The process's heap as the C library keeps it.

namespace platform {

// Gives the memory that the program has freed back to the system, as far as the allocator can:
// of itself it returns only what lies at the top of its heap and keeps the rest for later use.
void ReturnFreedHeapToSystem();

}  // namespace platform
