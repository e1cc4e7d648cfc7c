// The message the web-process extension (web_extension/frame_messages.cpp) sends to the web
// view for each string a frame posts on the message road. Both sides are built from this
// header, so they cannot disagree on its shape.
#pragma once

namespace zenak::frame_message {

// The WebKitUserMessage's name.
inline constexpr const char* k_name = "zenak-message-road";
// Its parameters: the posted string, the posting frame's security origin ("null" when
// opaque) and whether that frame is the main frame.
inline constexpr const char* k_parameters_type = "(ssb)";

// The extension's file, in the folder that web_extension_folder() names.
inline constexpr const char* k_extension_file = "libzenak-frame-messages.so";

}  // namespace zenak::frame_message
