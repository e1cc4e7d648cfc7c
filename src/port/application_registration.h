// Whether the desktop knows this application, so that what it shows for the application
// (notifications) can name it.
#pragma once

#include <string>

namespace zenak::port {

// True when the desktop has this application registered under `identifier` (the configured
// bundle identifier), so that a notification may name it and the desktop shows the
// application's name and icon; false for an empty identifier or one the system cannot use as a
// name. Linux: an installed desktop entry, applications/<identifier>.desktop, in one of the XDG
// data directories. Reads the file system; any thread.
bool application_registered(const std::string& identifier);

}  // namespace zenak::port
