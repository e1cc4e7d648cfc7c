/*
 * Decides whether an offered version may replace the installed one, refusing unless the offer is
 * shown to be strictly newer or downgrades are allowed.
 */
#include "updater/version_rule.h"

#include <string>

#include "support/semver.h"

namespace zenak {

Result<void> check_version_rule(std::string_view installed, std::string_view offered, Downgrades downgrades) {
    if (downgrades == Downgrades::Allowed) return success();
    auto installed_version = Version::parse(installed);
    auto offered_version = Version::parse(offered);
    // Both texts must parse before they are compared. 1.10.0 over 1.9.0 passes; 1.9.0 over 1.9.0
    // is refused, as equal is not newer.
    if (installed_version.ok() && offered_version.ok() && *offered_version > *installed_version) return success();
    if (installed.empty()) {
        return Error("Refusing the update: the installed bundle declares no version, so " + std::string(offered) +
                     " cannot be shown to be newer, and downgrades were not allowed");
    }
    return Error("Refusing the update: version " + std::string(offered) + " is not newer than the installed " +
                 std::string(installed) + ", and downgrades were not allowed");
}

}  // namespace zenak
