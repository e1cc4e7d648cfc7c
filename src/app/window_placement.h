// Where a centred window goes: integer math on the primary monitor's work area.
#pragma once

#include <optional>

#include "platform/geometry.h"

namespace zenak {

struct SizeConstraints {
    std::optional<platform::Size> min;  // logical pixels
    std::optional<platform::Size> max;
};

// The position, in logical pixels, that centres a content area of `inner` logical pixels
// (clamped to `constraints`) on `work_area`. None without a work area (no monitor): the
// window is then not centred. The half-differences are integer divisions on signed values
// in physical pixels, so a work area smaller than the window gives negative offsets; no
// attempt is made to keep the window on screen.
std::optional<platform::Position> centred_position(const std::optional<platform::WorkArea>& work_area,
                                                   platform::Size inner, const SizeConstraints& constraints);

}  // namespace zenak
