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
// that holds the web view; title bar and frame are not counted, nor is a menu bar that the
// backend shows inside the window (Linux): such a backend makes the window taller by the
// bar, so that the web view gets exactly the inner size, and applies the minimum and maximum
// to the web view too. The position is the window's outer top-left corner; without one the
// backend lets the system place the window.
//
// What a backend owes for each field: the title stays as set (a page's document title never
// changes it); `resizable`, `minimizable`, `maximizable`, `closable` and `decorations` shape
// the title bar and frame where the system can; `visible` shows the window at once, `focus`
// then makes it the active window and gives the web view the keyboard focus; `fullscreen`,
// `maximized` and `always_on_top` are applied before it shows. The icon, when present, has
// been checked (width * height * 4 bytes); without one the platform's default is kept.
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

// Events a window reports after its creation, on the main thread, through
// PlatformEvents::on_window_event. Positions and sizes in physical pixels.
// Owed by every backend:
// - Moved: the window's outer position, whenever the system reports one (a backend need not
//   compare; the core passes on only changes).
// - Resized: the content size, that is the web view's own area (without an in-window menu
//   bar), reported once the new size is in place.
// - Focused, Blurred: the window became, or stopped being, the active (key) window.
// - ScaleChanged: the scale factor changed; `size` is the content size at the new scale.
// Optional:
// - ThemeChanged: a backend whose system has no theme setting reports none. A backend whose
//   toolkit names a theme rather than saying light or dark decides with
//   shell::theme_of_settings().
enum class WindowEventKind { Moved, Resized, Focused, Blurred, ScaleChanged, ThemeChanged };

enum class Theme { Light, Dark };

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::Moved;
    Position position;           // Moved
    Size size;                   // Resized, ScaleChanged
    double scale_factor = 1;     // ScaleChanged
    Theme theme = Theme::Light;  // ThemeChanged
};

}  // namespace zenak::platform
