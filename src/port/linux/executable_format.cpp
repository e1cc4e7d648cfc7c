/*
 * The answer is fixed at compile time: x86-64 ELF on Linux.
 */
#include "port/executable_format.h"

namespace zenak::port {

ExecutableFormat native_executable_format() { return ExecutableFormat::ElfX86_64; }

}  // namespace zenak::port
