// The shell side of both transport roads: turning what the platform delivers into an invoke
// request, and a reply into what the platform sends back.
#pragma once

#include <string_view>

#include "bridge/invoke.h"
#include "bridge/scheme.h"
#include "support/result.h"

namespace zenak {

// ---- Custom-scheme road

// Parses a POST in this order, stopping at the first failure, whose text is the error: the
// command (URL path), the content type, `Shell-Invoke-Key`, `Origin`, `Shell-Callback`,
// `Shell-Error`, then the body by media type.
Result<InvokeRequest> parse_scheme_request(const SchemeRequest& request);
// The same in two steps, so that the invoke key can be checked before the body is read:
// everything up to `Shell-Error` (the body is left empty), then the body into `invoke`.
Result<InvokeRequest> parse_scheme_request_head(const SchemeRequest& request);
Result<void> parse_scheme_request_body(const SchemeRequest& request, InvokeRequest& invoke);

// The response to `OPTIONS`: 200, no body, `access-control-allow-headers: *`.
SchemeResponse preflight_response();
// A response with a text/plain body (405 and 500 answers).
SchemeResponse text_response(int status, std::string_view text);
// Status 200 with the reply's body and content type, and `Shell-Response` "ok" or "error".
SchemeResponse reply_response(InvokeReply reply);
// Adds the headers every response of the scheme carries: `access-control-allow-origin: *`
// and `access-control-expose-headers: Shell-Response`.
void add_access_control_headers(SchemeResponse& response);

// ---- Message-handler road

// Parses the JSON text of a script message: `cmd`, `callback`, `error`, `payload`, `options`
// and `__SHELL_INVOKE_KEY__`. The origin URL is left for the caller to fill in.
Result<InvokeRequest> parse_script_message(std::string_view body);

// The script that reports an unparseable message: "console.error(" + JSON string + ")".
std::string console_error_script(std::string_view message);

}  // namespace zenak
