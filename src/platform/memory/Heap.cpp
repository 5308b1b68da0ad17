/*
 * Passes malloc_trim a padding of 0, so no spare memory is kept at the heap's top.
 */
#include "platform/memory/Heap.h"

#include <malloc.h>

namespace platform {

void ReturnFreedHeapToSystem() { malloc_trim(0); }

}  // namespace platform
