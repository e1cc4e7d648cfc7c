/*
 * Has glibc give free heap memory back to the system.
 */
#include "port/memory_release.h"

#include <malloc.h>

namespace zenak::port {

void release_free_memory() { (void)malloc_trim(0); }

}  // namespace zenak::port
