// The values one build of the shell is deployed with. Declared here and defined by the
// deployment library that the executable links (cmake/Deployment.cmake): the production
// values, or the loopback ones of a test build; the application library itself holds none.
// Their shape is checked when the build is configured (DeploymentValues.cmake).
#pragma once

#include <cstddef>
#include <string_view>

namespace zenak::deployment {

// The version of this build (a semantic version).
extern const std::string_view k_version;
// The web terminal origin, "https://host[:port]/".
extern const std::string_view k_origin;
extern const std::string_view k_update_endpoint;
// The base64 of the Minisign public-key file that update packages are verified with.
extern const std::string_view k_update_pubkey;
// The absolute path of the program that starts the install mode with administrator rights.
extern const std::string_view k_pkexec_path;

}  // namespace zenak::deployment

// Embedded by the deployment library: the PEM text of a CA trusted besides the system's for
// the origin's and the update endpoint's hosts (empty when none), and the placeholder page,
// Brotli-compressed.
extern const unsigned char zenak_extra_ca_pem[];
extern const std::size_t zenak_extra_ca_pem_size;
extern const unsigned char zenak_asset_index_html[];
extern const std::size_t zenak_asset_index_html_size;
