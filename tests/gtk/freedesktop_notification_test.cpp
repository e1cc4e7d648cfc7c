// What a freedesktop notification server receives for the core's request: the hints, the
// silence, and the body escaped only where the server reads markup.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/freedesktop_notification.h"

namespace zenak::platform::gtk {
namespace {

using Hints = std::vector<std::pair<std::string, std::string>>;
using Capabilities = std::optional<std::vector<std::string>>;
constexpr const char* k_identifier = "com.oskelvarin.zenak-terminal";

// Fixes the app name, summary and body so that cases differ only in the registered id and the
// sound. sound_name stays empty unless given; the cases here pass one only with
// NotificationSound::named.
NotificationRequest request_with(std::optional<std::string> registered_id, NotificationSound sound,
                                 std::string sound_name = {}) {
    NotificationRequest request;
    request.app_name = "Zenak Terminal";
    request.registered_id = std::move(registered_id);
    request.summary = "T";
    request.body = "B";
    request.sound = sound;
    request.sound_name = std::move(sound_name);
    return request;
}

TEST(FreedesktopNotification, HintsNameTheEntryAndTheSound) {
    struct Case {
        const char* name;
        NotificationRequest request;
        // Compared as a vector, so order counts: with both hints present, desktop-entry must come
        // before sound-name.
        Hints hints;
        // Expected true just for NotificationSound::none, where the hints carry no sound-name
        // either.
        bool suppress_sound;
    };
    const Case cases[] = {
        {"NoSoundIsSilence", request_with(std::nullopt, NotificationSound::none), {}, true},
        {"TheDefaultSoundIsTheThemesMessageSound",
         request_with(std::nullopt, NotificationSound::system_default),
         {{"sound-name", "message-new-instant"}},
         false},
        {"ANamedSoundIsNamedAsIs",
         request_with(std::nullopt, NotificationSound::named, "default"),
         {{"sound-name", "default"}},
         false},
        {"TheRegisteredApplicationIsItsDesktopEntry",
         request_with(k_identifier, NotificationSound::named, "bell"),
         {{"desktop-entry", k_identifier}, {"sound-name", "bell"}},
         false},
        {"AnEntryWithSilence",
         request_with(k_identifier, NotificationSound::none),
         {{"desktop-entry", k_identifier}},
         true},
    };
    for (const Case& c : cases) {
        // An empty list is a server that answered without naming any capability. The body "B" has
        // no character to escape, so this test does not depend on the escaping rule.
        const FreedesktopNotification sent = freedesktop_notification(c.request, std::vector<std::string>{});
        EXPECT_EQ(sent.app_name, "Zenak Terminal") << c.name;
        EXPECT_EQ(sent.summary, "T") << c.name;
        EXPECT_EQ(sent.body, "B") << c.name;
        EXPECT_EQ(sent.hints, c.hints) << c.name;
        EXPECT_EQ(sent.suppress_sound, c.suppress_sound) << c.name;
    }
}

// Only &, < and > are replaced; quotes and the UTF-8 bytes pass through unchanged. Text that
// already looks like an entity is escaped again, "&lt;" becoming "&amp;lt;", so that a markup
// reader shows the characters as they were typed. An escaper working in passes has to replace &
// first, or the & of a fresh "&lt;" would be escaped too.
TEST(FreedesktopNotification, EscapingShowsTheTextItself) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"plain words", "plain words"},
        {"a & b", "a &amp; b"},
        {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
        {"<a href=\"x\">l</a> <img src=\"y\"/>", "&lt;a href=\"x\"&gt;l&lt;/a&gt; &lt;img src=\"y\"/&gt;"},
        {"&amp; &#60; &lt;", "&amp;amp; &amp;#60; &amp;lt;"},
        {"say \"hi\" and 'bye'", "say \"hi\" and 'bye'"},
        {"5 > 3 < 4", "5 &gt; 3 &lt; 4"},
        {"caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(escape_body_markup(text), expected) << text;
}

TEST(FreedesktopNotification, OnlyTheBodyAndOnlyForMarkupServersIsEscaped) {
    // Each text field and the sound name contain an &, so escaping applied to the wrong field
    // would show up in the comparisons below.
    NotificationRequest page = request_with(std::nullopt, NotificationSound::named, "a&b");
    page.app_name = "A & <B>";
    page.summary = "<i>Title</i> & \"q\"";
    page.body = "<b>bold</b> <a href=\"x\">l</a> <img src=\"y\"/> & more";
    const std::string escaped =
        "&lt;b&gt;bold&lt;/b&gt; &lt;a href=\"x\"&gt;l&lt;/a&gt; &lt;img src=\"y\"/&gt; &amp; more";
    // The exact entry "body-markup" decides: hyperlinks and images without it leave the body as it
    // is. An empty list and nullopt differ, since the first is an answer that excludes markup and
    // the second is no answer, for which the body is escaped.
    const std::pair<Capabilities, std::string> cases[] = {
        {std::vector<std::string>{"actions", "body", "body-markup"}, escaped},
        {std::vector<std::string>{"body-markup"}, escaped},
        {std::vector<std::string>{"actions", "body", "body-hyperlinks", "body-images"}, page.body},
        {std::vector<std::string>{}, page.body},
        {std::nullopt, escaped},  // the server did not say
    };
    for (const auto& [capabilities, body] : cases) {
        const FreedesktopNotification sent = freedesktop_notification(page, capabilities);
        // The list sizes 3, 1, 4 and 0, with 99 for nullopt, are all different, so the number
        // printed on failure identifies the case.
        EXPECT_EQ(sent.body, body) << (capabilities ? capabilities->size() : 99);
        EXPECT_EQ(sent.summary, page.summary) << "the summary is plain text in the protocol";
        EXPECT_EQ(sent.app_name, page.app_name);
        // The outer parentheses keep the preprocessor from splitting the macro's arguments at the
        // comma inside the braces.
        EXPECT_EQ(sent.hints, (Hints{{"sound-name", "a&b"}}));
    }
}

}  // namespace
}  // namespace zenak::platform::gtk
