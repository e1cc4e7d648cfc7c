// Runs every case of the web-platform-tests URL pattern data the way the browser harness
// does: construct, compare the normalised component patterns, then test() and exec().
#include "support/url.h"
#include "support/urlpattern.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace zenak {
namespace {

using nlohmann::json;

const char* const k_components[] = {"protocol", "username", "password", "hostname",
                                    "port",     "pathname", "search",   "hash"};

// Cases that fail, keyed by "pattern inputs" as JSON, each with the reason.
const std::map<std::string, std::string> k_known_failures = {};

// JavaScript strings may hold lone surrogates, which JSON parsers for UTF-8 reject. The
// harness hands every such string to a USVString argument, which turns each lone surrogate
// into U+FFFD; doing that on the escapes of the file text gives the same strings.
std::string replace_lone_surrogates(const std::string& text) {
    auto hex_at = [&](std::size_t i) -> long {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
        return std::strtol(text.substr(i + 2, 4).c_str(), nullptr, 16);
    };
    std::string out;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!in_string) {
            if (c == '"') in_string = true;
            out += c;
            continue;
        }
        if (c == '"') {
            in_string = false;
            out += c;
            continue;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        long unit = hex_at(i);
        if (unit < 0) {
            out += text.substr(i, 2);
            ++i;
            continue;
        }
        bool high = unit >= 0xD800 && unit <= 0xDBFF;
        bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        long next = high ? hex_at(i + 6) : -1;
        if (high && next >= 0xDC00 && next <= 0xDFFF) {
            out += text.substr(i, 12);
            i += 11;
        } else if (high || low) {
            out += "\\uFFFD";
            i += 5;
        } else {
            out += text.substr(i, 6);
            i += 5;
        }
    }
    return out;
}

UrlPatternInit to_init(const json& object) {
    UrlPatternInit init;
    auto take = [&](const char* key, std::optional<std::string>& member) {
        if (object.contains(key)) member = object[key].get<std::string>();
    };
    take("protocol", init.protocol);
    take("username", init.username);
    take("password", init.password);
    take("hostname", init.hostname);
    take("port", init.port);
    take("pathname", init.pathname);
    take("search", init.search);
    take("hash", init.hash);
    take("baseURL", init.base_url);
    return init;
}

UrlPatternInput to_input(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    return to_init(value);
}

const std::optional<std::string>& init_member(const UrlPatternInit& init, const std::string& component) {
    static const std::map<std::string, std::optional<std::string> UrlPatternInit::*> members = {
        {"protocol", &UrlPatternInit::protocol}, {"username", &UrlPatternInit::username},
        {"password", &UrlPatternInit::password}, {"hostname", &UrlPatternInit::hostname},
        {"port", &UrlPatternInit::port},         {"pathname", &UrlPatternInit::pathname},
        {"search", &UrlPatternInit::search},     {"hash", &UrlPatternInit::hash},
    };
    return init.*members.at(component);
}

std::string pattern_component(const UrlPattern& pattern, const std::string& component) {
    if (component == "protocol") return pattern.protocol();
    if (component == "username") return pattern.username();
    if (component == "password") return pattern.password();
    if (component == "hostname") return pattern.hostname();
    if (component == "port") return pattern.port();
    if (component == "pathname") return pattern.pathname();
    if (component == "search") return pattern.search();
    return pattern.hash();
}

const UrlPatternComponentResult& result_component(const UrlPatternResult& result, const std::string& component) {
    if (component == "protocol") return result.protocol;
    if (component == "username") return result.username;
    if (component == "password") return result.password;
    if (component == "hostname") return result.hostname;
    if (component == "port") return result.port;
    if (component == "pathname") return result.pathname;
    if (component == "search") return result.search;
    return result.hash;
}

std::string url_component(const Url& url, const std::string& component) {
    if (component == "protocol") return url.scheme;
    if (component == "hostname") return url.get_hostname();
    if (component == "port") return url.get_port();
    if (component == "pathname") return url.get_pathname();
    if (component == "search") return url.get_search().empty() ? "" : url.get_search().substr(1);
    if (component == "hash") return url.get_hash().empty() ? "" : url.get_hash().substr(1);
    return "";
}

bool listed(const json& entry, const char* key, const std::string& component) {
    if (!entry.contains(key)) return false;
    for (const auto& item : entry[key]) {
        if (item == component) return true;
    }
    return false;
}

// The expected pattern string of a component when the case does not spell it out: the
// given component, "*" after an earlier given component, the base URL's, or "*".
Result<std::string> default_expected_component(const json& entry, const std::string& component) {
    static const std::map<std::string, std::vector<std::string>> earlier = {
        {"protocol", {}},
        {"hostname", {"protocol"}},
        {"port", {"protocol", "hostname"}},
        {"username", {}},
        {"password", {}},
        {"pathname", {"protocol", "hostname", "port"}},
        {"search", {"protocol", "hostname", "port", "pathname"}},
        {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
    };
    const json& pattern = entry["pattern"];
    std::optional<std::string> base_text;
    if (!pattern.empty() && pattern[0].is_object() && pattern[0].contains("baseURL")) {
        base_text = pattern[0]["baseURL"].get<std::string>();
    } else if (pattern.size() > 1 && pattern[1].is_string()) {
        base_text = pattern[1].get<std::string>();
    }
    if (listed(entry, "exactly_empty_components", component)) return std::string();
    if (!pattern.empty() && pattern[0].is_object()) {
        if (pattern[0].contains(component) && !pattern[0][component].get<std::string>().empty()) {
            return pattern[0][component].get<std::string>();
        }
        for (const auto& before : earlier.at(component)) {
            if (pattern[0].contains(before)) return std::string("*");
        }
    }
    if (base_text && component != "username" && component != "password") {
        auto base = parse_url(*base_text);
        if (!base.ok()) return Error("base URL does not parse: " + base.error().text());
        return url_component(*base, component);
    }
    return std::string("*");
}

// Runs one case; returns the first discrepancy, or "" when the case passes.
std::string run_case(const json& entry) {
    const json& args = entry["pattern"];
    UrlPatternInput input = args.empty() ? UrlPatternInput(UrlPatternInit{}) : to_input(args[0]);
    std::optional<std::string> base_url;
    UrlPatternOptions options;
    if (args.size() >= 2) {
        if (args[1].is_string()) {
            base_url = args[1].get<std::string>();
        } else if (args.size() == 2) {
            options.ignore_case = args[1].value("ignoreCase", false);
        } else {
            // The three-argument form converts a dictionary in the base URL's place to the
            // text "[object Object]", which is not a URL.
            base_url = "[object Object]";
        }
    }
    if (args.size() >= 3 && args[2].is_object()) options.ignore_case = args[2].value("ignoreCase", false);

    auto pattern =
        UrlPattern::create(input, base_url ? std::optional<std::string_view>(*base_url) : std::nullopt, options);
    if (entry.contains("expected_obj") && entry["expected_obj"] == "error") {
        return pattern.ok() ? "constructor succeeded, expected an error" : "";
    }
    if (!pattern.ok()) return "constructor failed: " + pattern.error().text();

    json expected_obj = entry.value("expected_obj", json::object());
    for (std::string component : k_components) {
        std::string expected;
        if (expected_obj.contains(component)) {
            expected = expected_obj[component].get<std::string>();
        } else {
            auto computed = default_expected_component(entry, component);
            if (!computed.ok()) return computed.error().text();
            expected = *computed;
        }
        std::string actual = pattern_component(*pattern, component);
        if (actual != expected) return "pattern " + component + " is \"" + actual + "\", expected \"" + expected + "\"";
    }

    if (!entry.contains("expected_match")) return "";
    const json& inputs = entry["inputs"];
    UrlPatternInput match_input = inputs.empty() ? UrlPatternInput(UrlPatternInit{}) : to_input(inputs[0]);
    std::optional<std::string> match_base;
    if (inputs.size() > 1) match_base = inputs[1].get<std::string>();
    auto match_base_view = match_base ? std::optional<std::string_view>(*match_base) : std::nullopt;

    const json& expected_match = entry["expected_match"];
    auto tested = pattern->test(match_input, match_base_view);
    auto executed = pattern->exec(match_input, match_base_view);
    if (expected_match == "error") {
        if (tested.ok()) return "test() succeeded, expected an error";
        if (executed.ok()) return "exec() succeeded, expected an error";
        return "";
    }
    if (!tested.ok()) return "test() failed: " + tested.error().text();
    if (!executed.ok()) return "exec() failed: " + executed.error().text();
    bool should_match = expected_match.is_object();
    if (*tested != should_match) return std::string("test() gave ") + (*tested ? "true" : "false");
    if (executed->has_value() != should_match) return "exec() disagrees with the expected match";
    if (!should_match) return "";
    const UrlPatternResult& result = **executed;

    json expected_inputs = expected_match.contains("inputs") ? expected_match["inputs"] : inputs;
    if (inputs.empty() && !expected_match.contains("inputs")) expected_inputs = json::array({json::object()});
    if (result.inputs.size() != expected_inputs.size()) return "exec() inputs has the wrong length";
    for (std::size_t i = 0; i < result.inputs.size(); ++i) {
        if (const auto* text = std::get_if<std::string>(&result.inputs[i])) {
            if (!expected_inputs[i].is_string() || *text != expected_inputs[i].get<std::string>())
                return "exec() inputs differ";
            continue;
        }
        const auto& init = std::get<UrlPatternInit>(result.inputs[i]);
        for (std::string component : k_components) {
            const auto& actual = init_member(init, component);
            bool present = expected_inputs[i].contains(component);
            if (actual.has_value() != present ||
                (present && *actual != expected_inputs[i][component].get<std::string>())) {
                return "exec() inputs differ in " + component;
            }
        }
    }

    for (std::string component : k_components) {
        json expected;
        if (expected_match.contains(component)) {
            expected = expected_match[component];
        } else {
            expected = {{"input", ""}, {"groups", json::object()}};
            if (!listed(entry, "exactly_empty_components", component)) expected["groups"]["0"] = "";
        }
        const UrlPatternComponentResult& actual = result_component(result, component);
        if (actual.input != expected["input"].get<std::string>()) {
            return "exec() " + component + " input is \"" + actual.input + "\", expected " + expected["input"].dump();
        }
        json actual_groups = json::object();
        for (const auto& [name, value] : actual.groups) actual_groups[name] = value ? json(*value) : json(nullptr);
        if (actual_groups != expected["groups"]) {
            return "exec() " + component + " groups are " + actual_groups.dump() + ", expected " +
                   expected["groups"].dump();
        }
    }
    return "";
}

TEST(UrlPatternConformance, WebPlatformTestsData) {
    std::filesystem::path path =
        std::filesystem::path(ZENAK_WPT_DIR) / "urlpattern" / "resources" / "urlpatterntestdata.json";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "web-platform-tests data not found at " << path;
    std::ifstream file(path);
    std::stringstream buffer;
    buffer << file.rdbuf();
    json cases = json::parse(replace_lone_surrogates(buffer.str()));
    ASSERT_TRUE(cases.is_array());

    std::size_t passed = 0;
    std::set<std::string> failed_known;
    for (const json& entry : cases) {
        std::string key = entry["pattern"].dump() + " " + entry.value("inputs", json::array()).dump();
        std::string failure;
        try {
            failure = run_case(entry);
        } catch (const std::exception& e) { failure = std::string("exception: ") + e.what(); }
        bool known = k_known_failures.count(key) > 0;
        if (failure.empty()) {
            ++passed;
            EXPECT_FALSE(known) << "listed as a known failure but passes: " << key;
        } else if (known) {
            failed_known.insert(key);
        } else {
            ADD_FAILURE() << key << "\n  " << failure;
        }
    }
    for (const auto& [key, reason] : k_known_failures) {
        bool seen = false;
        for (const json& entry : cases) {
            if (entry["pattern"].dump() + " " + entry.value("inputs", json::array()).dump() == key) seen = true;
        }
        EXPECT_TRUE(seen) << "known failure is not in the data: " << key;
    }
    RecordProperty("cases", static_cast<int>(cases.size()));
    RecordProperty("passed", static_cast<int>(passed));
    std::cout << "URL pattern conformance: " << passed << " of " << cases.size() << " cases pass, "
              << failed_known.size() << " known failures\n";
}

}  // namespace
}  // namespace zenak
