// The document a call came from, as far as the shell can tell. Replies, channel messages and
// stored channel data are for that document alone: when the web view has moved on to another
// document they are dropped, never handed to the next one.
#pragma once

#include <cstdint>
#include <string>

#include "bridge/invoke_key.h"

namespace zenak {

// A web view as routing knows it: its own label and its window's, fixed when the web view is
// made. Each web view's roads are set up with its identity, so that a call carries it and
// routing asks nobody who made the call.
struct WebViewIdentity {
    std::string webview_label;
    std::string window_label;

    bool operator==(const WebViewIdentity&) const = default;
};

// Which frame of a web view posted a message on the message road, as the engine names it.
// Replies reach the page as scripts evaluated in the main frame's document, which is never a
// subframe's: a subframe's call is checked and run like any other, but answered nowhere.
// The first value is the one a backend that says nothing gives.
enum class PostingFrame { subframe, main_frame };

struct CallerDocument {
    std::string webview_label;
    // The web view's document count when the call arrived (BridgeHost::current_document).
    std::uint64_t document = 0;
    // Which key the call carried: whether it came from a document of the trusted origin.
    KeyHolder holder = KeyHolder::trusted_origin;

    bool operator==(const CallerDocument&) const = default;
};

}  // namespace zenak
