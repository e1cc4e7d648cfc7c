#include "bridge/json_text.h"

#include <string>

namespace zenak {

namespace {

// The library's tree builder with a depth count: a container past the limit ends the parse at
// once (a handler returning false stops it), before anything deeper is read or built.
template <typename Json>
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;

public:
    explicit DepthLimitedBuilder(Json& root) : Base(root, true) {}

    bool start_object(std::size_t length) { return enter() && Base::start_object(length); }
    bool start_array(std::size_t length) { return enter() && Base::start_array(length); }
    bool end_object() {
        --m_depth;
        return Base::end_object();
    }
    bool end_array() {
        --m_depth;
        return Base::end_array();
    }

    bool too_deep() const { return m_too_deep; }

private:
    bool enter() {
        if (m_depth >= k_json_depth_limit) {
            m_too_deep = true;
            return false;
        }
        ++m_depth;
        return true;
    }

    std::size_t m_depth = 0;  // containers open around the current value
    bool m_too_deep = false;
};

}  // namespace

template <typename Json>
Result<Json> parse_json_text_as(std::string_view text) {
    Json value;
    DepthLimitedBuilder<Json> builder(value);
    try {
        const bool complete = Json::sax_parse(text.begin(), text.end(), &builder);
        if (builder.too_deep()) return Error(std::string(k_json_too_deep));
        if (!complete) return Error("parse error");  // not reached: parse errors throw
        return value;
    } catch (const nlohmann::json::exception& e) {
        // Drop the library's "[json.exception.parse_error.101] " prefix.
        std::string message = e.what();
        if (auto end = message.find("] "); message.starts_with("[json.exception.") && end != std::string::npos)
            message.erase(0, end + 2);
        return Error(std::move(message));
    }
}

template Result<nlohmann::json> parse_json_text_as<nlohmann::json>(std::string_view);
template Result<nlohmann::ordered_json> parse_json_text_as<nlohmann::ordered_json>(std::string_view);

}  // namespace zenak
