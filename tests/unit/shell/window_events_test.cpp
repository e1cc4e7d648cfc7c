// Window reports on their way to the page: only changes of position, size and theme reach it.
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "shell/app_runtime.h"
#include "shell/desktop_theme.h"

namespace zenak::shell {
namespace {

using platform::Position;
using platform::Size;
using platform::Theme;
using platform::WindowEvent;
using platform::WindowEventKind;

// Records what the runtime emits, in order, so a test can compare the whole run with one list and
// notice extra, missing or reordered events alike.
class PayloadListeners : public PageEventListeners {
public:
    // Claims a listener whatever label and name are asked for, so an event absent from the record
    // was not left out for want of one.
    bool has_listener(std::string_view, std::string_view) const override { return true; }
    void emit(std::string_view label, const ShellEvent& event) override {
        emitted.push_back(std::string(label) + " " + event.name + " " + event.payload.dump());
    }
    std::vector<std::string> emitted;
};

// The helpers fill in just the field their kind concerns. A move carries an empty size and a
// resize an empty position, and those blanks must not count as changes.
WindowEvent moved(int x, int y) { return {WindowEventKind::Moved, {x, y}, {}, 1, Theme::Light}; }
WindowEvent resized(int w, int h) { return {WindowEventKind::Resized, {}, {w, h}, 1, Theme::Light}; }
WindowEvent theme(Theme t) { return {WindowEventKind::ThemeChanged, {}, {}, 1, t}; }

TEST(WindowEvents, OnlyChangesReachThePage) {
    testing::FakePlatform platform;
    AppRuntime runtime{platform};
    PayloadListeners listeners;
    runtime.set_page_listeners(&listeners);
    // Order matters, since a report is judged against earlier ones. Eleven reports give eight
    // events for "main": the second 10,20, the second 800x600 and the second Dark are dropped,
    // while both Focused reports pass because focus is not compared.
    const WindowEvent reports[] = {
        moved(10, 20),
        resized(800, 600),
        moved(10, 20),
        resized(800, 600),  // a configure notice that changed nothing
        moved(30, 20),      // moved only
        resized(900, 600),  // resized only
        theme(Theme::Dark),
        theme(Theme::Dark),
        theme(Theme::Light),
        {WindowEventKind::Focused, {}, {}, 1, Theme::Light},
        {WindowEventKind::Focused, {}, {}, 1, Theme::Light},
    };
    for (const auto& report : reports) runtime.on_window_event("main", report);
    runtime.on_window_event("other", moved(10, 20));  // each window on its own
    EXPECT_EQ(listeners.emitted, (std::vector<std::string>{
                                     R"(main shell://move {"x":10,"y":20})",
                                     R"(main shell://resize {"height":600,"width":800})",
                                     R"(main shell://move {"x":30,"y":20})",
                                     R"(main shell://resize {"height":600,"width":900})",
                                     R"(main shell://theme-changed "dark")",
                                     R"(main shell://theme-changed "light")",
                                     "main shell://focus null",
                                     "main shell://focus null",
                                     R"(other shell://move {"x":10,"y":20})",
                                 }));
}

TEST(WindowEvents, TheThemeOfToolkitSettings) {
    struct Case {
        bool prefers_dark;
        std::string_view name;
        Theme theme;
    };
    // The preference alone is enough for Dark. Otherwise the name must end in "dark" after "-" or
    // ":", in either case, so "Darkness" and a bare "dark" stay Light.
    const Case cases[] = {
        {false, "Adwaita", Theme::Light},  {true, "Adwaita", Theme::Dark},       {false, "Adwaita-dark", Theme::Dark},
        {false, "Yaru-Dark", Theme::Dark}, {false, "Adwaita:dark", Theme::Dark}, {false, "Darkness", Theme::Light},
        {false, "", Theme::Light},         {false, "dark", Theme::Light},
    };
    for (const auto& c : cases) EXPECT_EQ(theme_of_settings(c.prefers_dark, c.name), c.theme) << c.name;
}

}  // namespace
}  // namespace zenak::shell
