// The scripts placed into the documents of a web view's main frame at document start, in
// the order they must be registered: message-handler shim, bootstrap, transport, metadata,
// core bundle, then each command group's script in registry order (each in a function scope
// of its own), then the zoom hotkeys when enabled.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bridge/embedded_script.h"
#include "bridge/invoke_key.h"
#include "port/os_name.h"

namespace zenak {

struct PageScriptSettings {
    std::string os_name{port::page_os_name()};  // as port::page_os_name names it: "macos", "linux", ...
    bool https_scheme = false;  // the web view's https-scheme option: protocol scheme "https" else "http"
    std::string pattern = "brownfield";
    std::string isolation_origin;   // isolation pattern only
    bool freeze_prototype = false;  // the configuration's prototype-freeze option
    bool zoom_hotkeys = false;      // the window's zoom-hotkeys option
    std::string window_label = "main";
    std::string webview_label = "main";
};

// Which documents a script is placed into. A site is a scheme and a host, whatever the port:
// the engines' own URL patterns cannot name a port, so a script that must know the exact
// origin checks the document's own origin itself.
struct ScriptSites {
    enum class Rule { every_document, only_site, except_site };
    Rule rule = Rule::every_document;
    std::string scheme;  // "https"
    std::string host;    // "terminal.zenak.cloud", "127.0.0.1", "[::1]"
    bool operator==(const ScriptSites&) const = default;
};

struct PageScript {
    std::string source;
    ScriptSites sites;
};

// The command-group scripts are given in registry order; empty ones are skipped.
//
// With a trusted origin ("https://host[:port]", the web terminal's), the transport script
// comes twice: documents on the trusted origin's site get a variant that holds both keys and
// uses the trusted key only when the document's own origin (`self.origin` at document start,
// "null" when opaque) is the trusted one; all other documents get a variant that holds the
// other key alone. Without one, every document gets the other key. Every script is strict.
std::vector<PageScript> build_page_scripts(const PageScriptSettings& settings, const InvokeKeys& keys,
                                           std::string_view trusted_origin,
                                           const std::vector<std::string>& group_scripts);

// The text of src/bridge/scripts/<name>.js as compiled in, named by its file
// (EmbeddedScript::notification). Templates among them still hold their placeholders.
std::string_view embedded_script(EmbeddedScript script);

// "(function () { " + script + " })();". A script that ends in a line comment must end with
// a line break, or the closing text would be commented out.
std::string wrap_group_script(std::string_view script);

// The scripts of the built-in groups that contribute one.
std::string path_group_script(std::string_view separator, std::string_view delimiter);
std::string event_group_script();
std::string window_group_script(std::string_view os_name);
std::string webview_group_script();

}  // namespace zenak
