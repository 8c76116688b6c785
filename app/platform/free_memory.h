#pragma once

// Hands memory that the allocator keeps after a large transient load (thousands of tasks and
// logs parsed on worker threads) back to the system, so a program that then sits idle in the tray
// does not hold on to it.
namespace free_memory {

void releaseToSystem();

} // namespace free_memory
