// Sizes and positions shared by the core and the backends.
#pragma once

namespace zenak::platform {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

struct Position {
    int x = 0;
    int y = 0;
    bool operator==(const Position&) const = default;
};

// A monitor's work area: the part of the screen that windows may use (without panels,
// docks or a menu bar), in physical pixels, with the monitor's scale factor.
struct WorkArea {
    Position origin;
    Size size;
    double scale_factor = 1.0;
    bool operator==(const WorkArea&) const = default;
};

}  // namespace zenak::platform
