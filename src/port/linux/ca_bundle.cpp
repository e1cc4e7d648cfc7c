#include "port/ca_bundle.h"

namespace zenak::port {

// Debian's, which the other major distributions keep at the same place.
std::filesystem::path system_ca_bundle_file() { return "/etc/ssl/certs/ca-certificates.crt"; }

}  // namespace zenak::port
