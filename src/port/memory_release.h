// Handing memory that the allocator keeps free back to the system.
#pragma once

namespace zenak::port {

// Returns to the system the pages of heap memory that are free but kept by the allocator
// (glibc keeps what a burst of allocations freed in every thread's arena until it is asked).
// Walks every heap: something to do once after a burst, not per allocation. Any thread.
void release_free_memory();

}  // namespace zenak::port
