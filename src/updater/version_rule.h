// Which versions the install mode may put in place of the installed one. The signature covers
// only the package bytes and the manifest that offers them is unsigned, so whoever controls the
// feed could offer an old signed package again; the check offers only newer versions unless the
// page asked for downgrades, and the install mode, which runs as root, holds to the same rule.
#pragma once

#include <string_view>

#include "support/result.h"

namespace zenak {

// Whether the update was asked with downgrades allowed (the check's `allowDowngrades`).
enum class Downgrades { Refused, Allowed };

// Succeeds when `offered` may replace a bundle that declares `installed` (both SemVer texts):
// when it is newer, or, with downgrades allowed, whatever it is. An installed version that
// cannot be read is no reason to refuse an allowed downgrade, but it refuses every other
// update: nothing shows that the offered version is newer. The error says both versions.
Result<void> check_version_rule(std::string_view installed, std::string_view offered, Downgrades downgrades);

}  // namespace zenak
