/*
 * Looks up one argument in a call body and words the failures. The lookup yields a pointer into
 * the body rather than a copy, so the result must not outlive it; decoding is left to the
 * templates that call it.
 */
#include "bridge/arguments.h"

namespace zenak {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view failure) {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += command;
    text += "`: ";
    text += failure;
    return text;
}

Result<const nlohmann::json*> find_argument(const CommandContext& context, std::string_view key, Presence presence) {
    const std::string& command = context.command();
    auto fail = [&](const std::string& failure) { return Error(invalid_args_text(key, command, failure)); };

    if (presence == Presence::required && key.empty())
        return fail("command " + command + " has an argument with no name with a non-optional value");
    if (context.body_is_bytes())
        return fail("command " + command + " expected a value for key " + std::string(key) +
                    " but the IPC call used a bytes payload");

    // The bytes check has to come first: std::get throws when the body holds the other
    // alternative.
    const auto& body = std::get<nlohmann::json>(context.body());
    const nlohmann::json* member = nullptr;
    if (body.is_object()) {
        auto it = body.find(key);
        if (it != body.end()) member = &*it;
    }
    if (presence == Presence::required) {
        if (member == nullptr) return fail("command " + command + " missing required key " + std::string(key));
        // An explicit null counts as present here and goes on to the decoder, unlike for an
        // optional argument.
        return member;
    }
    if (member == nullptr || member->is_null()) return static_cast<const nlohmann::json*>(nullptr);
    return member;
}

}  // namespace zenak
