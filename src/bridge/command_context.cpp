/*
 * Looks up the resource tables of a call by the labels fixed when the context was built, asking
 * the shared services anew each time.
 */
#include "bridge/command_context.h"

#include "bridge/resource_table.h"

namespace zenak {

std::shared_ptr<ResourceTable> CommandContext::webview_resources() const {
    return m_services->resources().webview(m_caller.webview_label);
}

std::shared_ptr<ResourceTable> CommandContext::window_resources() const {
    return m_services->resources().window(m_window_label);
}

std::shared_ptr<ResourceTable> CommandContext::app_resources() const { return m_services->resources().app(); }

}  // namespace zenak
