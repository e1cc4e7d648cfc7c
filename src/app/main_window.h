// How a window configuration becomes the platform's window and web view settings.
#pragma once

#include <optional>

#include "app/config_context.h"
#include "platform/geometry.h"
#include "platform/web_view.h"
#include "platform/window.h"

namespace zenak {

struct WindowPlan {
    platform::WindowSettings window;
    // Everything but the page scripts, schemes and message handler, which the assembly adds.
    platform::WebViewSettings web_view;
};

// Pure: the same configuration and work area always give the same plan. The position is
// the centred one when the configuration asks for centring and there is a work area, else
// the configured x and y when both are given, else none.
WindowPlan plan_window(const WindowConfig& config, const ConfigContext& context,
                       const std::optional<platform::WorkArea>& primary_work_area);

}  // namespace zenak
