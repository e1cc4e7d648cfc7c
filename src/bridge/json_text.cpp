#include "bridge/json_text.h"

#include <string>

namespace zenak {

Result<nlohmann::json> parse_json_text(std::string_view text) {
    bool too_deep = false;
    auto limit_depth = [&too_deep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            static_cast<std::size_t>(depth) >= k_json_depth_limit)
            too_deep = true;
        return true;
    };
    try {
        nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), limit_depth);
        if (too_deep) return Error("recursion limit exceeded");
        return value;
    } catch (const nlohmann::json::exception& e) {
        // Drop the library's "[json.exception.parse_error.101] " prefix.
        std::string message = e.what();
        if (auto end = message.find("] "); message.starts_with("[json.exception.") && end != std::string::npos)
            message.erase(0, end + 2);
        if (too_deep) return Error("recursion limit exceeded");
        return Error(std::move(message));
    }
}

}  // namespace zenak
