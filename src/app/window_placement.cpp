/*
 * Computes the position that centres a window on a work area. The content size is clamped in
 * logical pixels and then scaled to physical ones, the unit in which the margins are halved.
 * Dividing by the same scale turns the result back into logical pixels.
 */
#include "app/window_placement.h"

#include <algorithm>
#include <cmath>

namespace zenak {

namespace {

int clamp_dimension(int value, std::optional<int> low, std::optional<int> high) {
    if (high) value = std::min(value, *high);
    // The minimum is applied last, so it wins a conflict: low 800 with high 600 gives 800.
    if (low) value = std::max(value, *low);
    return value;
}

long long to_physical(int logical, double scale) { return std::llround(static_cast<double>(logical) * scale); }

}  // namespace

std::optional<platform::Position> centred_position(const std::optional<platform::WorkArea>& work_area,
                                                   platform::Size inner, const SizeConstraints& constraints) {
    if (!work_area) return std::nullopt;
    // A zero or negative scale counts as 1, which keeps the divisions at the end defined.
    const double scale = work_area->scale_factor > 0 ? work_area->scale_factor : 1.0;

    const auto min_width = constraints.min ? std::optional<int>(constraints.min->width) : std::nullopt;
    const auto min_height = constraints.min ? std::optional<int>(constraints.min->height) : std::nullopt;
    const auto max_width = constraints.max ? std::optional<int>(constraints.max->width) : std::nullopt;
    const auto max_height = constraints.max ? std::optional<int>(constraints.max->height) : std::nullopt;
    const long long width = to_physical(clamp_dimension(inner.width, min_width, max_width), scale);
    const long long height = to_physical(clamp_dimension(inner.height, min_height, max_height), scale);

    // C++ division truncates toward zero, as the placement rule requires.
    const long long x = work_area->origin.x + (work_area->size.width - width) / 2;
    // On a 1920x1080 area at origin 0,0 with scale 1.5, an 800x600 window measures 1200x900, the
    // offsets are 360 and 90, and the result is 240,60.
    const long long y = work_area->origin.y + (work_area->size.height - height) / 2;
    return platform::Position{static_cast<int>(std::llround(static_cast<double>(x) / scale)),
                              static_cast<int>(std::llround(static_cast<double>(y) / scale))};
}

}  // namespace zenak
