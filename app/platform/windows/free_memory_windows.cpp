#include "platform/free_memory.h"

#include <windows.h>

namespace free_memory {

void releaseToSystem()
{
    // The process heap gives committed pages of freed blocks back when it is compacted.
    HeapCompact(GetProcessHeap(), 0);
}

} // namespace free_memory
