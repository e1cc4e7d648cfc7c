/*
 * Assembles the scripts that are injected into a web view's pages, by filling settings, labels and
 * keys into embedded templates. build_page_scripts puts them in order: shim and bootstrap, the
 * transport, the metadata, the core bundle, then the group scripts and the optional zoom hotkeys.
 * Each entry carries the sites it is meant for, and only the transport is narrowed by site,
 * because it holds the invoke keys. The group script functions return bare sources, and
 * build_page_scripts does the wrapping, so callers should not wrap them first.
 */
#include "bridge/page_scripts.h"

#include <cstddef>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "bridge/channel_data.h"
#include "bridge/invoke.h"
#include "support/url.h"

namespace zenak {

extern const std::string_view k_embedded_scripts[];  // generated, in EmbeddedScript's order

namespace {

using Script = EmbeddedScript;

// The listeners object's name is filled into both the event dispatch script and the event group
// script, so the two must keep taking it from this one constant.
constexpr std::string_view k_listeners_function = "__internal_unstable_listeners_function_id__";
constexpr std::string_view k_listeners_object = "__internal_unstable_listeners_object_id__";

// Gives a quoted and escaped literal, so a template must not put quotes of its own around the
// placeholder.
std::string literal(std::string_view text) { return to_json_text(nlohmann::json(std::string(text))); }

using Values = std::initializer_list<std::pair<std::string_view, std::string>>;

// Replaces each "__TEMPLATE_<name>__" with its JSON literal, in one pass so that a filled-in
// value is never read as a placeholder. Every placeholder of a template must have a value.
std::string fill(std::string_view templ, Values values) {
    constexpr std::string_view open = "__TEMPLATE_";
    std::string out;
    out.reserve(templ.size());
    std::size_t from = 0;
    // For "a=__TEMPLATE_x__;" the marker is found at 2, the name starts at 13 and ends at 14, "a="
    // and the value are appended, and the search resumes at 16, on the semicolon. A name ends at
    // the first double underscore, so it may hold single ones, as `os_name` does.
    for (std::size_t at = templ.find(open); at != std::string_view::npos; at = templ.find(open, from)) {
        const std::size_t name_start = at + open.size();
        const std::size_t name_end = templ.find("__", name_start);
        out.append(templ.substr(from, at - from));
        const std::string_view name = templ.substr(name_start, name_end - name_start);
        const std::string* value = nullptr;
        for (const auto& [key, text] : values) {
            if (key == name) value = &text;
        }
        // With no closing underscores or no value for the name, the marker is copied as plain text
        // and the scan goes on right behind it, which guarantees progress.
        if (name_end == std::string_view::npos || value == nullptr) {
            out.append(open);
            from = name_start;
            continue;
        }
        out.append(*value);
        from = name_end + 2;
    }
    out.append(templ.substr(from));
    return out;
}

std::string core_bundle(const PageScriptSettings& settings) {
    nlohmann::ordered_json pattern = {{"pattern", settings.pattern}};
    // Strict, as every page script is: a sloppy function hands its callers to any function of
    // the page it calls (`.caller`), and with them whatever they can be made to return.
    std::string bundle = "(function () {\n'use strict'\n";
    // Goes first in the bundle, so the freeze runs before the other scripts in it.
    if (settings.freeze_prototype) bundle += embedded_script(Script::freeze_prototype);
    bundle += fill(embedded_script(Script::pattern), {{"pattern", pattern.dump()}});
    bundle += fill(embedded_script(Script::ipc), {{"isolation_origin", literal(settings.isolation_origin)}});
    bundle +=
        fill(embedded_script(Script::core), {{"os_name", literal(settings.os_name)},
                                             {"protocol_scheme", literal(settings.https_scheme ? "https" : "http")}});
    bundle += fill(embedded_script(Script::event_dispatch), {{"listeners_object", literal(k_listeners_object)},
                                                             {"listeners_function", literal(k_listeners_function)}});
    bundle += "})();\n";
    return bundle;
}

}  // namespace

// The enumerator's value is the index, so a new enumerator needs its script at the same position
// in the generated table.
std::string_view embedded_script(EmbeddedScript script) { return k_embedded_scripts[static_cast<std::size_t>(script)]; }

// The function scope keeps a group's own `var` and function declarations from becoming globals of
// the page.
std::string wrap_group_script(std::string_view script) {
    std::string wrapped = "(function () { ";
    wrapped += script;
    wrapped += " })();";
    return wrapped;
}

std::string path_group_script(std::string_view separator, std::string_view delimiter) {
    return fill(embedded_script(Script::path), {{"separator", literal(separator)}, {"delimiter", literal(delimiter)}});
}

std::string event_group_script() {
    return fill(embedded_script(Script::event), {{"listeners_object", literal(k_listeners_object)}});
}

std::string window_group_script(std::string_view os_name) {
    return fill(embedded_script(Script::drag_regions), {{"os_name", literal(os_name)}});
}

std::string webview_group_script() { return std::string(embedded_script(Script::print)); }

namespace {

// Makes the transport script in two variants, so that the key of the trusted origin is written
// only into the script limited to that origin's scheme and host. Every other site gets a variant
// with null in its place. The other key is in both variants.
std::vector<PageScript> transport_scripts(const PageScriptSettings& settings, const InvokeKeys& keys,
                                          std::string_view trusted_origin) {
    auto transport = [&](std::string_view origin, const InvokeKey* trusted_key, ScriptSites sites) {
        return PageScript{fill(embedded_script(Script::transport),
                               {{"os_name", literal(settings.os_name)},
                                {"fetch_channel_data_command", literal(k_channel_fetch_command)},
                                {"trusted_origin", trusted_key ? literal(origin) : std::string("null")},
                                {"trusted_key", trusted_key ? literal(trusted_key->text()) : std::string("null")},
                                {"invoke_key", literal(keys.other().text())}}),
                          std::move(sites)};
    };
    auto url = parse_url(trusted_origin);
    // Without a usable trusted origin (empty, unparsable or without a host) there is a single
    // variant without the trusted key, and it has no site rule.
    if (trusted_origin.empty() || !url.ok() || !url->host) return {transport({}, nullptr, {})};
    const std::string scheme = url->scheme;
    const std::string host = url->host->serialize();
    // Both rules must be given the same scheme and host, or a site could get both variants or
    // neither.
    return {transport(trusted_origin, &keys.trusted(), {ScriptSites::Rule::only_site, scheme, host}),
            transport({}, nullptr, {ScriptSites::Rule::except_site, scheme, host})};
}

}  // namespace

std::vector<PageScript> build_page_scripts(const PageScriptSettings& settings, const InvokeKeys& keys,
                                           std::string_view trusted_origin,
                                           const std::vector<std::string>& group_scripts) {
    std::vector<PageScript> scripts;
    auto every = [&scripts](std::string source) { scripts.push_back({std::move(source), {}}); };
    every(std::string(embedded_script(Script::ipc_shim)));
    every(std::string(embedded_script(Script::bootstrap)));
    for (auto& transport : transport_scripts(settings, keys, trusted_origin)) scripts.push_back(std::move(transport));
    every(fill(embedded_script(Script::metadata),
               {{"window_label", literal(settings.window_label)}, {"webview_label", literal(settings.webview_label)}}));
    every(core_bundle(settings));
    for (const auto& script : group_scripts) {
        // An empty group script is skipped, which saves injecting a function with no body.
        if (!script.empty()) every(wrap_group_script(script));
    }
    if (settings.zoom_hotkeys) {
        every(fill(embedded_script(Script::zoom_hotkeys), {{"os_name", literal(settings.os_name)}}));
    }
    return scripts;
}

}  // namespace zenak
