#include "platform/free_memory.h"

#include <cstdlib> // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace free_memory {

void releaseToSystem()
{
#if defined(__GLIBC__)
    // glibc keeps freed blocks in each thread's arena; the storage workers' arenas hold what the
    // parsers of a large file used until something asks for it back.
    malloc_trim(0);
#endif
}

} // namespace free_memory
