// Where WebKit finds the web-process extension that carries the message road
// (web_extension/frame_messages.cpp): a folder beside the executable, installed with it in the
// bundle.
#pragma once

#include <filesystem>

#include "support/result.h"

namespace zenak::platform::gtk {

inline constexpr const char* k_web_extension_folder = "web-extensions";

// The folder beside the running executable, links resolved (a start through bin/'s link finds
// the bundle's folder). Fails, saying so, when the extension is not in it: the shell must not
// come up without its message road.
Result<std::filesystem::path> web_extension_folder();

// The same for an executable at `executable` (absolute, or relative to the working folder).
Result<std::filesystem::path> web_extension_folder_beside(const std::filesystem::path& executable);

}  // namespace zenak::platform::gtk
