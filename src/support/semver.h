// Semantic versions (SemVer 2.0.0): MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD], and the order in
// which updates are offered.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

namespace zenak {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;    // dot-separated pre-release identifiers; empty: none
    std::string build;  // dot-separated build metadata identifiers; empty: none

    // The exact grammar: no leading "v", no whitespace, no leading zeros in the three numbers
    // or in numeric pre-release identifiers (build identifiers may have them). Each number must
    // fit in 64 bits. The error text says what is wrong and where.
    static Result<Version> parse(std::string_view text);

    // As `parse` after removing every leading "v", the form release tags are often written in
    // ("v1.2.3" and "vv1.2.3" both give 1.2.3).
    static Result<Version> parse_tagged(std::string_view text);

    // Canonical text; parse(v.to_string()) == v.
    std::string to_string() const;

    // Precedence with build metadata as the final tie-break, so versions are equal only when
    // their texts are. Identifiers are compared one by one: numeric ones by value and then the
    // one with fewer leading zeros first, a numeric one below an alphanumeric one, alphanumeric
    // ones in ASCII order; a list that is a prefix of the other is lower. A release is above its
    // pre-releases; no build metadata is below any.
    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
    friend bool operator==(const Version& a, const Version& b) = default;
};

}  // namespace zenak
