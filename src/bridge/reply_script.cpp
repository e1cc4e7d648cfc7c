/*
 * Builds the JavaScript text that hands a call's outcome to the page. reply_script picks the
 * callback or error id from the reply's kind, reply_argument turns the payload into a script
 * expression, and reply_call joins the two into one call. script_batch and for_caller_only work on
 * finished scripts; the guard goes around the batch, so that one check governs the whole block. No
 * state is kept between calls.
 */
#include "bridge/reply_script.h"

namespace zenak {

// `argument` is pasted in as it is, so it must already be a valid script expression.
std::string reply_call(std::uint32_t id, std::string_view argument) {
    std::string script = "window.__SHELL_INTERNALS__.runCallback(";
    script += std::to_string(id);
    script += ", ";
    script += argument;
    script += ")";
    return script;
}

std::string reply_argument(std::string_view json_text, std::size_t form_limit) {
    if (json_text.size() <= k_json_parse_threshold) return std::string(json_text);
    if (json_text.front() != '{' && json_text.front() != '[') return std::string(json_text);

    // Bail out before building a form that would be thrown away.
    constexpr std::size_t wrapper = sizeof("JSON.parse('')") - 1;
    // Each backslash or single quote costs one extra byte: a 20000-byte text with 50 of them makes
    // a form of 20000 + 50 + 14 = 20064 bytes.
    std::size_t escapes = 0;
    for (char c : json_text) escapes += (c == '\\' || c == '\'') ? 1 : 0;
    if (json_text.size() + escapes + wrapper > form_limit) return std::string(json_text);

    std::string form;
    form.reserve(json_text.size() + escapes + wrapper);
    form += "JSON.parse('";
    for (char c : json_text) {
        if (c == '\\' || c == '\'') form += '\\';
        form += c;
    }
    form += "')";
    return form;
}

std::string bytes_json_array(const Bytes& bytes) {
    std::string out;
    // At most three digits and a comma for each byte, plus the two brackets.
    out.reserve(bytes.size() * 4 + 2);
    out += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) out += ',';
        out += std::to_string(bytes[i]);
    }
    out += ']';
    return out;
}

std::string reply_script(const InvokeReply& reply, std::uint32_t callback, std::uint32_t error) {
    switch (reply.kind()) {
        case InvokeReply::Kind::json: return reply_call(callback, reply_argument(reply.text()));
        case InvokeReply::Kind::bytes: return reply_call(callback, reply_argument(bytes_json_array(reply.data())));
        case InvokeReply::Kind::error: break;
    }
    return reply_call(error, reply_argument(reply.text()));
}

std::string script_batch(std::vector<std::string> scripts) {
    if (scripts.size() == 1) return std::move(scripts.front());
    constexpr std::string_view open = "try {\n";
    constexpr std::string_view close = "\n} catch (e) { console.error(e) }\n";
    std::size_t size = 2;
    for (const std::string& script : scripts) size += open.size() + script.size() + close.size();
    std::string batch;
    batch.reserve(size);
    // A block, so that for_caller_only's guard covers every script of it.
    batch += '{';
    for (const std::string& script : scripts) {
        batch += open;
        batch += script;
        batch += close;
    }
    batch += '}';
    return batch;
}

std::string for_caller_only(std::string script, KeyHolder holder, std::string_view trusted_origin) {
    if (trusted_origin.empty()) return script;
    // The `if` is written without braces and governs one statement only, so `script` must be a
    // single call or a block.
    std::string guarded = "if (window.__SHELL_INTERNALS__.isTrustedOrigin ";
    guarded += holder == KeyHolder::trusted_origin ? "===" : "!==";
    guarded += " true) ";
    guarded += script;
    return guarded;
}

}  // namespace zenak
