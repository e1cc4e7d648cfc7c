// The one reply of a call. Copies share one state: the first reply through any copy is
// delivered, every later one is ignored. Releasing every copy without replying sends nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/invoke.h"

namespace zenak {

class Resolver {
public:
    Resolver(Responder responder, std::uint32_t callback, std::uint32_t error, std::string command);

    // Thread-safe. The responder runs at most once, on the calling thread.
    void reply(InvokeReply reply) const;
    // An error whose value is a JSON string holding `message`.
    void reject(std::string_view message) const { reply(InvokeReply::error_text(message)); }

    bool replied() const;
    std::uint32_t callback() const;
    std::uint32_t error() const;
    // The whole command name of the call.
    const std::string& command() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace zenak
