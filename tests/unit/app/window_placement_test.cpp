#include "app/window_placement.h"

#include <gtest/gtest.h>

namespace zenak {
namespace {

using platform::Position;
using platform::Size;
using platform::WorkArea;

TEST(CentredPosition, IntegerMathOnThePrimaryWorkArea) {
    const SizeConstraints main_window{Size{1180, 760}, std::nullopt};
    struct Case {
        const char* name;
        WorkArea area;
        Size inner;
        SizeConstraints constraints;
        Position expected;
    };
    const Case cases[] = {
        // 1920 x 1055 from (0, 25): (1920 - 1440) / 2 and 25 + (1055 - 900) / 2, the half truncated.
        {"menu bar at the top", {{0, 25}, {1920, 1055}, 1.0}, {1440, 900}, main_window, {240, 102}},
        // Smaller than the window: negative offsets, nothing keeps it on screen.
        {"narrow work area", {{0, 0}, {1280, 720}, 1.0}, {1440, 900}, main_window, {-80, -90}},
        // A negative odd difference truncates toward zero: (1439 - 1440) / 2 is 0, not -1.
        {"one pixel short", {{0, 0}, {1439, 899}, 1.0}, {1440, 900}, main_window, {0, 0}},
        {"offset work area", {{1920, 0}, {2560, 1440}, 1.0}, {1440, 900}, main_window, {2480, 270}},
        // Physical work area at scale 2: the window is 2880 x 1800 physical pixels.
        {"scale 2", {{0, 0}, {3840, 2160}, 2.0}, {1440, 900}, main_window, {240, 90}},
        // The desired size is clamped to the constraints before centring.
        {"clamped to the minimum", {{0, 0}, {1920, 1080}, 1.0}, {800, 600}, main_window, {370, 160}},
        {"clamped to a maximum", {{0, 0}, {1920, 1080}, 1.0}, {1440, 900}, {std::nullopt, Size{1000, 500}}, {460, 290}},
    };
    for (const auto& c : cases) {
        const auto position = centred_position(c.area, c.inner, c.constraints);
        ASSERT_TRUE(position) << c.name;
        EXPECT_EQ(*position, c.expected) << c.name;
    }
}

TEST(CentredPosition, NoMonitorMeansNoCentring) { EXPECT_FALSE(centred_position(std::nullopt, Size{1440, 900}, {})); }

}  // namespace
}  // namespace zenak
