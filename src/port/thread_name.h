// The name a thread shows in debuggers, crash reports and the system's process tools.
#pragma once

namespace zenak::port {

// Names the calling thread `name`, cut to the longest name the system keeps (15 bytes on
// Linux, 63 on macOS), so that a long name still names it. A name the system refuses leaves
// the thread as it was: a name is never worth failing for. Any thread, for itself.
void name_this_thread(const char* name);

}  // namespace zenak::port
