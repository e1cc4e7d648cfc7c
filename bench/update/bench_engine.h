// The updater engine as the update benchmark calls it: one adapter, so that the benchmark
// follows the engine's entry points as they land without changing its driver.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "support/result.h"

namespace zenak::bench {

struct DownloadFigures {
    std::uint64_t bytes = 0;
    double download_s = 0;
    double verify_s = 0;
};

// Which entry points the figures come from; written into the report.
extern const char* const k_download_engine;
extern const char* const k_install_engine;

// GET `url` into memory the way the updater does, then verify the bytes against the
// base64-encoded minisign signature and public key. `ca_pem`: a CA trusted besides the system's.
Result<DownloadFigures> download_and_verify(const std::string& url, const std::string& signature_b64,
                                            const std::string& pubkey_b64, const std::string& ca_pem);

// Installs `package` over the bundle directory `bundle`, whose Info.plist names `identifier`;
// the new bundle must declare `version`.
Result<void> install(std::span<const std::uint8_t> package, const std::string& bundle, const std::string& identifier,
                     const std::string& version);

}  // namespace zenak::bench
