// What the core asks of a native window when it creates one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace zenak::platform {

// Straight (not premultiplied) RGBA pixels, row by row from the top.
struct Icon {
    std::vector<std::uint8_t> rgba;
    int width = 0;
    int height = 0;
};

// Everything is in logical pixels. The inner size is the size of the content area, the part
// that holds the web view; title bar, frame and (on Linux) the in-window menu bar are not
// counted.
struct WindowSettings {
    std::string label;
    std::string title;
    Size inner_size{800, 600};
    std::optional<Size> min_inner_size;
    std::optional<Size> max_inner_size;
    // No position lets the platform place the window.
    std::optional<Position> position;
    bool resizable = true;
    bool minimizable = true;
    bool maximizable = true;
    bool closable = true;
    bool decorations = true;
    bool visible = true;
    bool focus = true;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_top = false;
    std::optional<Icon> icon;
};

// Events a window reports after its creation. Positions and sizes in physical pixels.
// Moved: the window's outer position, whenever the system reports one (a backend need not
// compare; the core passes on only changes). Resized: the content size, that is the web view's
// own area (without an in-window menu bar), reported once the new size is in place. Theme
// changes are optional: a backend whose system has no theme setting reports none.
enum class WindowEventKind { Moved, Resized, Focused, Blurred, ScaleChanged, ThemeChanged };

enum class Theme { Light, Dark };

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::Moved;
    Position position;       // Moved
    Size size;               // Resized, ScaleChanged
    double scale_factor = 1; // ScaleChanged
    Theme theme = Theme::Light;  // ThemeChanged
};

}  // namespace zenak::platform
