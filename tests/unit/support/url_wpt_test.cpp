// Conformance of the URL parser against the web-platform-tests URL data, read from
// ZENAK_WPT_DIR at test time. Every case is checked; a case that fails must be listed
// below with its reason, and a listed case that passes fails the test too, so the lists
// stay exact.
#include "support/url.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zenak {
namespace {

using nlohmann::json;

const std::filesystem::path k_resources = std::filesystem::path(ZENAK_WPT_DIR) / "url" / "resources";

// Known failures with their reasons, keyed by the case's input (followed by " against "
// and the base when there is one); for IdnaTestV2, by the domain.
const std::map<std::string, std::string> k_known_url_failures = {};
const std::map<std::string, std::string> k_known_idna_failures = {
    {"\U00032931"
     "20.\u97F3.\uA866"
     "1.",
     "U+32931 is newer than the Unicode tables of ICU 72"},
    {"\U00032B9A"
     "9\uA369\u17D3.ss",
     "U+32B9A is newer than the Unicode tables of ICU 72"},
    {"\U00032B9A"
     "9\uA369\u17D3.SS",
     "U+32B9A is newer than the Unicode tables of ICU 72"},
};

// A JavaScript string holding a lone surrogate reaches the URL parser as U+FFFD (the
// conversion to a USVString). JSON readers refuse lone surrogates, so they are replaced
// in the JSON text before it is read.
std::string replace_lone_surrogates(const std::string& text) {
    auto surrogate_at = [&](size_t i, unsigned low, unsigned high) {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
        unsigned value = std::stoul(text.substr(i + 2, 4), nullptr, 16);
        return value >= low && value <= high;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == 'u' && i + 6 <= text.size()) {
            if (surrogate_at(i, 0xD800, 0xDBFF) && surrogate_at(i + 6, 0xDC00, 0xDFFF)) {
                out.append(text, i, 12);
                i += 11;
                continue;
            }
            if (surrogate_at(i, 0xD800, 0xDFFF)) {
                out += "\\uFFFD";
                i += 5;
                continue;
            }
        }
        // Any other escape is copied whole, so an escaped backslash is never read as a start.
        out.append(text, i, 2);
        ++i;
    }
    return out;
}

std::optional<json> load_resource(const std::string& name) {
    std::ifstream file(k_resources / name, std::ios::binary);
    if (!file) return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    return json::parse(replace_lone_surrogates(text.str()));
}

// Checks one urltestdata case; returns "" when it passes, else what differed.
std::string check_url_case(const json& expected) {
    std::string input = expected.at("input");
    std::optional<Url> base;
    if (!expected.at("base").is_null()) {
        auto parsed_base = parse_url(expected.at("base").get<std::string>());
        if (!parsed_base.ok()) {
            if (expected.value("failure", false)) return {};
            return "the base failed to parse: " + parsed_base.error().text();
        }
        base = *parsed_base;
    }
    auto url = parse_url(input, base ? &*base : nullptr);
    if (expected.value("failure", false)) {
        if (url.ok()) return "parsed as " + url->href() + " but must fail";
        return {};
    }
    if (!url.ok()) return "failed with \"" + url.error().text() + "\"";

    std::string differences;
    auto compare = [&](const char* key, const std::string& actual) {
        if (!expected.contains(key)) return;
        std::string wanted = expected.at(key);
        if (wanted != actual) differences += std::string(" ") + key + ": \"" + actual + "\" != \"" + wanted + "\";";
    };
    compare("href", url->href());
    compare("protocol", url->get_protocol());
    compare("username", url->get_username());
    compare("password", url->get_password());
    compare("host", url->get_host());
    compare("hostname", url->get_hostname());
    compare("port", url->get_port());
    compare("pathname", url->get_pathname());
    compare("search", url->get_search());
    compare("hash", url->get_hash());
    compare("origin", url->origin());
    return differences;
}

struct Tally {
    int passed = 0;
    int total = 0;
    std::vector<std::string> unexpected;
};

// Records one case's outcome against the known-failure list.
void tally(Tally& tally, const std::map<std::string, std::string>& known, const std::string& key,
           const std::string& description, const std::string& problem) {
    ++tally.total;
    bool listed = known.count(key) != 0;
    if (problem.empty()) {
        ++tally.passed;
        if (listed) tally.unexpected.push_back("listed as failing but passes: " + description);
    } else if (!listed) {
        tally.unexpected.push_back(description + ": " + problem);
    }
}

void run_url_data(const std::string& resource) {
    auto data = load_resource(resource);
    if (!data) GTEST_SKIP() << "web-platform-tests data not found in " << k_resources;
    Tally result;
    for (const auto& test_case : *data) {
        if (!test_case.is_object()) continue;  // comments
        std::string description = test_case.at("input").get<std::string>();
        if (!test_case.at("base").is_null()) description += " against " + test_case.at("base").get<std::string>();
        tally(result, k_known_url_failures, description, "\"" + description + "\"", check_url_case(test_case));
    }
    std::cout << resource << ": " << result.passed << "/" << result.total << " cases pass\n";
    EXPECT_GT(result.total, 0);
    for (const auto& message : result.unexpected) ADD_FAILURE() << message;
}

TEST(UrlConformance, UrlTestData) { run_url_data("urltestdata.json"); }

TEST(UrlConformance, UrlTestDataWithLoneSurrogates) { run_url_data("urltestdata-javascript-only.json"); }

// Each domain is put in "https://<domain>/x": a null output means the URL must not parse,
// else its host is the output.
TEST(UrlConformance, IdnaTestV2) {
    auto data = load_resource("IdnaTestV2.json");
    if (!data) GTEST_SKIP() << "web-platform-tests data not found in " << k_resources;
    Tally result;
    for (const auto& test_case : *data) {
        if (!test_case.is_object()) continue;
        std::string input = test_case.at("input");
        if (input.empty()) continue;  // "https:///x" tests the URL parser, not the domain
        auto url = parse_url("https://" + input + "/x");
        std::string problem;
        if (test_case.at("output").is_null()) {
            if (url.ok()) problem = "parsed with host \"" + url->get_host() + "\" but must fail";
        } else if (!url.ok()) {
            problem = "failed with \"" + url.error().text() + "\"";
        } else {
            std::string output = test_case.at("output");
            if (url->get_host() != output || url->get_hostname() != output || url->get_pathname() != "/x")
                problem = "host \"" + url->get_host() + "\" != \"" + output + "\"";
        }
        tally(result, k_known_idna_failures, input, "\"" + input + "\"", problem);
    }
    std::cout << "IdnaTestV2.json: " << result.passed << "/" << result.total << " cases pass\n";
    EXPECT_GT(result.total, 0);
    for (const auto& message : result.unexpected) ADD_FAILURE() << message;
}

// The URL API's setters, each of which the URL Standard defines through the basic URL
// parser with a state override. A failure leaves the URL as the parser left it.
void set_component(Url& url, const std::string& setter, const std::string& value) {
    auto ignore = [](Result<void>) {};
    if (setter == "protocol") {
        ignore(parse_url_with_state_override(value + ":", url, UrlParserState::SchemeStart));
    } else if (setter == "username" || setter == "password") {
        if (url.cannot_have_username_password_port()) return;
        (setter == "username" ? url.username : url.password) = utf8_percent_encode(value, PercentEncodeSet::Userinfo);
    } else if (setter == "host" || setter == "hostname") {
        if (url.has_opaque_path()) return;
        ignore(parse_url_with_state_override(value, url,
                                             setter == "host" ? UrlParserState::Host : UrlParserState::Hostname));
    } else if (setter == "port") {
        if (url.cannot_have_username_password_port()) return;
        if (value.empty())
            url.port.reset();
        else
            ignore(parse_url_with_state_override(value, url, UrlParserState::Port));
    } else if (setter == "pathname") {
        if (url.has_opaque_path()) return;
        url.path.clear();
        ignore(parse_url_with_state_override(value, url, UrlParserState::PathStart));
    } else if (setter == "search" || setter == "hash") {
        bool search = setter == "search";
        std::optional<std::string>& component = search ? url.query : url.fragment;
        if (value.empty()) {
            component.reset();
            return;
        }
        component = std::string();
        std::string_view input = value;
        if (input.front() == (search ? '?' : '#')) input.remove_prefix(1);
        ignore(parse_url_with_state_override(input, url, search ? UrlParserState::Query : UrlParserState::Fragment));
    } else if (setter == "href") {
        if (auto parsed = parse_url(value); parsed.ok()) url = std::move(parsed).value();
    }
}

// setters_tests.json drives every state-override entry of the parser.
TEST(UrlConformance, SettersThroughStateOverride) {
    auto data = load_resource("setters_tests.json");
    if (!data) GTEST_SKIP() << "web-platform-tests data not found in " << k_resources;
    Tally result;
    for (const auto& [setter, cases] : data->items()) {
        for (const auto& test_case : cases) {
            if (!test_case.is_object()) continue;  // comments
            std::string description = setter + " = \"" + test_case.at("new_value").get<std::string>() + "\" on " +
                                      test_case.at("href").get<std::string>();
            auto url = parse_url(test_case.at("href").get<std::string>());
            std::string problem;
            if (!url.ok()) {
                problem = "the URL failed to parse";
            } else {
                set_component(*url, setter, test_case.at("new_value"));
                const json& expected = test_case.at("expected");
                const std::map<std::string, std::string> actual = {{"href", url->href()},
                                                                   {"protocol", url->get_protocol()},
                                                                   {"username", url->get_username()},
                                                                   {"password", url->get_password()},
                                                                   {"host", url->get_host()},
                                                                   {"hostname", url->get_hostname()},
                                                                   {"port", url->get_port()},
                                                                   {"pathname", url->get_pathname()},
                                                                   {"search", url->get_search()},
                                                                   {"hash", url->get_hash()}};
                for (const auto& [key, value] : expected.items())
                    if (actual.at(key) != value.get<std::string>())
                        problem += " " + key + ": \"" + actual.at(key) + "\" != " + value.dump() + ";";
            }
            tally(result, {}, description, description, problem);
        }
    }
    std::cout << "setters_tests.json: " << result.passed << "/" << result.total << " cases pass\n";
    EXPECT_GT(result.total, 0);
    for (const auto& message : result.unexpected) ADD_FAILURE() << message;
}

}  // namespace
}  // namespace zenak
