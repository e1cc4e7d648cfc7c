// What a command sees of its call: its name, the calling web view and window, the body and
// headers, and the services commands share (resource tables, the way back to the page, the
// worker pool's signals, the main thread), never the bridge that routed the call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "bridge/caller.h"
#include "bridge/command_services.h"
#include "bridge/invoke.h"

namespace zenak {

class ResourceTable;

class CommandContext {
public:
    CommandContext(CommandServices& services, std::string command, std::string webview_label, std::string window_label,
                   InvokeBody body, HeaderMap headers, std::uint64_t document = 0,
                   KeyHolder holder = KeyHolder::trusted_origin)
        : m_services(&services),
          m_command(std::move(command)),
          m_caller{std::move(webview_label), document, holder},
          m_window_label(std::move(window_label)),
          m_body(std::move(body)),
          m_headers(std::move(headers)) {}

    // The command name alone ("check") for a group command; the whole name for an
    // application command.
    const std::string& command() const { return m_command; }
    const std::string& webview_label() const { return m_caller.webview_label; }
    // The document that made the call.
    const CallerDocument& caller() const { return m_caller; }
    const std::string& window_label() const { return m_window_label; }
    const InvokeBody& body() const { return m_body; }
    bool body_is_bytes() const { return std::holds_alternative<Bytes>(m_body); }
    const HeaderMap& headers() const { return m_headers; }
    CommandServices& services() const { return *m_services; }

    // The resource tables of the calling web view, its window and the application.
    // Thread-safe; the tables live as long as the services.
    std::shared_ptr<ResourceTable> webview_resources() const;
    std::shared_ptr<ResourceTable> window_resources() const;
    std::shared_ptr<ResourceTable> app_resources() const;

private:
    CommandServices* m_services;
    std::string m_command;
    CallerDocument m_caller;
    std::string m_window_label;
    InvokeBody m_body;
    HeaderMap m_headers;
};

}  // namespace zenak
