#include "port/memory_release.h"

#include "port/macos/apple_sdk.h"

namespace zenak::port {

// Every zone, as much as it can give back.
void release_free_memory() { (void)malloc_zone_pressure_relief(nullptr, 0); }

}  // namespace zenak::port
