#include "app/main_window.h"

#include <gtest/gtest.h>

namespace zenak {
namespace {

TEST(MainWindowPlan, TheCompiledInMainWindow) {
    auto context = make_config_context();
    ASSERT_TRUE(context.ok()) << context.error().text();
    const WindowConfig* main = find_window_config(context->config, "main");
    ASSERT_NE(main, nullptr);

    const platform::WorkArea area{{0, 25}, {1920, 1055}, 1.0};
    const WindowPlan plan = plan_window(*main, *context, area);
    EXPECT_EQ(plan.window.label, "main");
    EXPECT_EQ(plan.window.title, "Zenak Terminal");
    EXPECT_EQ(plan.window.inner_size, (platform::Size{1440, 900}));
    EXPECT_EQ(plan.window.min_inner_size, (platform::Size{1180, 760}));
    EXPECT_FALSE(plan.window.max_inner_size);
    EXPECT_EQ(plan.window.position, (platform::Position{240, 102}));
    EXPECT_TRUE(plan.window.visible && plan.window.focus && plan.window.resizable && plan.window.decorations);
    EXPECT_FALSE(plan.window.fullscreen || plan.window.maximized || plan.window.always_on_top);
    ASSERT_TRUE(plan.window.icon);
    EXPECT_EQ(plan.window.icon->rgba.size(), 4096u);

    EXPECT_EQ(plan.web_view.label, "main");
    EXPECT_EQ(plan.web_view.url, context->origin);
    EXPECT_EQ(plan.web_view.media_capture_origin + "/", context->origin);
    EXPECT_TRUE(plan.web_view.javascript_enabled);
    EXPECT_FALSE(plan.web_view.media_requires_user_gesture);
    EXPECT_FALSE(plan.web_view.developer_tools);
    EXPECT_FALSE(plan.web_view.back_forward_gestures);
    EXPECT_TRUE(plan.web_view.drag_drop_enabled);
    EXPECT_FALSE(plan.web_view.accept_first_mouse);
    EXPECT_EQ(plan.web_view.extra_trust.has_value(), !context->extra_ca_pem.empty());
}

TEST(MainWindowPlan, PositionWithoutAMonitorOrWithoutCentring) {
    auto context = make_config_context();
    ASSERT_TRUE(context.ok());
    WindowConfig config = *find_window_config(context->config, "main");
    EXPECT_FALSE(plan_window(config, *context, std::nullopt).window.position);

    config.center = false;
    config.x = 10;
    config.y = 20;
    EXPECT_EQ(plan_window(config, *context, platform::WorkArea{{0, 0}, {1920, 1080}, 1.0}).window.position,
              (platform::Position{10, 20}));
}

TEST(MainWindowPlan, TheExtraCaIsForTheOriginsHostOnly) {
    auto context = make_config_context();
    ASSERT_TRUE(context.ok());
    context->extra_ca_pem = "-----BEGIN CERTIFICATE-----\n...\n-----END CERTIFICATE-----\n";
    const WindowPlan plan = plan_window(*find_window_config(context->config, "main"), *context, std::nullopt);
    ASSERT_TRUE(plan.web_view.extra_trust);
    auto origin = parse_url(context->origin);
    ASSERT_TRUE(origin.ok());
    EXPECT_EQ(plan.web_view.extra_trust->host, origin->get_hostname());
    EXPECT_EQ(plan.web_view.extra_trust->ca_pem, context->extra_ca_pem);
}

}  // namespace
}  // namespace zenak
