// The URL parser. Input: an absolute URL text, optionally followed by a line feed and a
// reference to resolve against it.
//
// Properties: parsing never crashes; a parsed URL's serialisation parses again, without a
// base, to the same record and the same text (the serialiser writes what the parser reads
// back unchanged); the host of a parsed URL re-parses to itself; percent-encoding with the
// component set is undone by percent-decoding. The state-override entry that the setters and
// the pattern canonicalisers use is driven with the reference text and must not crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "support/url.h"

namespace {

using namespace zenak;

void check_reparses(const Url& url) {
    const std::string href = url.href();
    auto again = parse_url(href);
    if (!again.ok()) std::fprintf(stderr, "href %s does not parse: %s\n", href.c_str(), again.error().text().c_str());
    ZENAK_FUZZ_CHECK(again.ok());
    if (again->href() != href) std::fprintf(stderr, "href %s reparses as %s\n", href.c_str(), again->href().c_str());
    ZENAK_FUZZ_CHECK(again->href() == href);
    ZENAK_FUZZ_CHECK(*again == url);

    // The getters and the origin only read the record; they must not trip over any of it.
    const std::string pieces = url.get_protocol() + url.get_username() + url.get_password() + url.get_host() +
                               url.get_hostname() + url.get_port() + url.get_pathname() + url.get_search() +
                               url.get_hash() + url.origin();
    ZENAK_FUZZ_CHECK(pieces.size() >= url.scheme.size());
    ZENAK_FUZZ_CHECK(url.href(Url::Fragment::Exclude).size() <= href.size());

    if (url.host && url.host->kind != HostKind::Empty) {
        const HostParsing mode = url.is_special() ? HostParsing::Special : HostParsing::Opaque;
        auto host = parse_host(url.host->serialize(), mode);
        ZENAK_FUZZ_CHECK(host.ok() && *host == *url.host);
    }
    if (url.port) ZENAK_FUZZ_CHECK(url.port != default_port_for_scheme(url.scheme));
}

constexpr UrlParserState k_override_states[] = {
    UrlParserState::SchemeStart, UrlParserState::Host,  UrlParserState::Hostname, UrlParserState::Port,
    UrlParserState::PathStart,   UrlParserState::Query, UrlParserState::Fragment,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::as_text(data, size);
    const std::string_view first = fuzz::take_line(rest);

    auto url = parse_url(first);
    if (url.ok()) {
        check_reparses(*url);
    } else {
        ZENAK_FUZZ_CHECK(!url.error().text().empty());
    }

    if (fuzz::is_utf8(first)) {
        const std::string encoded = utf8_percent_encode(first, PercentEncodeSet::Component);
        ZENAK_FUZZ_CHECK(percent_decode(encoded) == first);
    }

    if (url.ok() && !rest.empty()) {
        if (auto resolved = parse_url(rest, &*url); resolved.ok()) check_reparses(*resolved);

        // The setters' entry: the first byte picks the state, the rest is the new value.
        Url changed = *url;
        const auto state = k_override_states[static_cast<unsigned char>(rest[0]) % std::size(k_override_states)];
        (void)parse_url_with_state_override(rest.substr(1), changed, state);
        (void)changed.href();
    }
    return 0;
}
