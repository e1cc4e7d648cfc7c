/*
 * Delivers the single reply of a call, whichever copy of the resolver it comes through. The copies
 * share one State, whose mutex guards the responder and the replied flag; reply() claims the
 * responder under that lock and runs it after releasing it.
 */
#include "bridge/resolver.h"

#include "support/thread_annotations.h"

namespace zenak {

struct Resolver::State {
    Mutex mutex;
    Responder responder GUARDED_BY(mutex);  // empty once used
    bool replied GUARDED_BY(mutex) = false;
    // Set by the constructor and not changed afterwards, so these three are read without the lock.
    std::uint32_t callback;
    std::uint32_t error;
    std::string command;
};

Resolver::Resolver(Responder responder, std::uint32_t callback, std::uint32_t error, std::string command)
    : m_state(std::make_shared<State>()) {
    m_state->responder = std::move(responder);
    m_state->callback = callback;
    m_state->error = error;
    m_state->command = std::move(command);
}

void Resolver::reply(InvokeReply reply) const {
    Responder responder;
    {
        MutexLock lock(m_state->mutex);
        if (m_state->replied) return;
        m_state->replied = true;
        responder = std::move(m_state->responder);
        // Moving from a std::function leaves it in an unspecified state; this makes it empty.
        m_state->responder = nullptr;
    }
    if (responder) responder(std::move(reply));
}

bool Resolver::replied() const {
    MutexLock lock(m_state->mutex);
    return m_state->replied;
}

std::uint32_t Resolver::callback() const { return m_state->callback; }
std::uint32_t Resolver::error() const { return m_state->error; }
const std::string& Resolver::command() const { return m_state->command; }

}  // namespace zenak
