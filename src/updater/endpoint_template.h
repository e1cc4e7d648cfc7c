// Expansion of the template variables in an update endpoint URL.
#pragma once

#include <string>
#include <string_view>

namespace zenak {

// The running version as it goes into a URL: control characters (0x00-0x1F, 0x7F), "+" and
// every non-ASCII byte become %XX; everything else stays.
std::string percent_encode_version(std::string_view version);

struct TemplateValues {
    std::string current_version;  // already percent-encoded
    std::string target;
    std::string arch;
    std::string bundle_type;
};

// Plain substring replacement in the serialized URL, first of the encoded forms the URL parser
// leaves in a path ("%7B%7Bcurrent_version%7D%7D", "%7B%7Btarget%7D%7D", "%7B%7Barch%7D%7D",
// "%7B%7Bbundle_type%7D%7D"), then of the plain ones ("{{current_version}}", ...), which a query
// keeps as they are.
std::string expand_endpoint_template(std::string_view url, const TemplateValues& values);

}  // namespace zenak
