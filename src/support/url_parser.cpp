// The basic URL parser (interim: the state machine lands in the next change).
#include "support/url.h"

namespace zenak {

Result<Host> parse_host(std::string_view, HostParsing) { return Error("URL parser not implemented yet"); }
Result<std::string> domain_to_ascii(std::string_view) { return Error("URL parser not implemented yet"); }

Result<Url> parse_url(std::string_view, const Url*) { return Error("URL parser not implemented yet"); }

Result<void> parse_url_with_state_override(std::string_view, Url&, UrlParserState, const Url*) {
    return Error("URL parser not implemented yet");
}

}  // namespace zenak
