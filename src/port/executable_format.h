// The executable formats a bundle of this application may carry, and the one this build runs.
#pragma once

namespace zenak::port {

enum class ExecutableFormat { ElfX86_64, MachOX86_64 };

// The format of the executables this build runs, which a new bundle's executable must have.
// A constant of the build; any thread.
ExecutableFormat native_executable_format();

}  // namespace zenak::port
