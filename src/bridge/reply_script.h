// The scripts by which replies reach the page: calls of `runCallback` on the bridge global.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/invoke.h"
#include "bridge/invoke_key.h"

namespace zenak {

// JSON texts longer than this that start with "{" or "[" are written through JSON.parse.
inline constexpr std::size_t k_json_parse_threshold = 10240;
// The JSON.parse form is used only while it stays within this many bytes (2^30 - 3).
inline constexpr std::size_t k_json_parse_form_limit = 1073741821;

// "window.__SHELL_INTERNALS__.runCallback(" id ", " argument ")"
std::string reply_call(std::uint32_t id, std::string_view argument);

// A JSON text as a script expression: unchanged, except that an object or array text longer
// than k_json_parse_threshold becomes JSON.parse('...') with backslashes and single quotes
// escaped, unless that form would be longer than `form_limit`.
std::string reply_argument(std::string_view json_text, std::size_t form_limit = k_json_parse_form_limit);

// Bytes as a JSON array of numbers: "[1,2,255]".
std::string bytes_json_array(const Bytes& bytes);

// The script that answers a call on the message-handler road: a JSON result runs `callback`
// with the JSON text, a byte result runs it with the bytes as an array of numbers, an error
// runs `error` with the error's JSON text.
std::string reply_script(const InvokeReply& reply, std::uint32_t callback, std::uint32_t error);

// Several scripts for one document as one, to be evaluated in one go: each runs in order as
// it would in an evaluation of its own, and an exception thrown by one goes to console.error
// while the next one runs all the same. A single script is returned unchanged.
std::string script_batch(std::vector<std::string> scripts);

// `script` made to run only in a document of the caller's kind: for a caller that holds the
// trusted key, only in a document that holds it too; for any other caller, only in one that
// does not. The document's transport script says which it holds, in a member it defined
// read-only before any script of the page ran (`isTrustedOrigin`, decided by the document's
// own origin, so a document of the trusted origin's address whose origin is opaque counts
// as another page). A reply that reaches the web view after it moved on to a page of the
// other kind does nothing there. With no trusted origin, documents hold one key and the
// script is returned unchanged.
std::string for_caller_only(std::string script, KeyHolder holder, std::string_view trusted_origin);

}  // namespace zenak
