/*
 * Finds the web-process extension by resolving an executable's path to the real file and looking
 * in a fixed folder beside it, which is returned only when the extension file is there.
 */
#include "platform/gtk/web_extension_folder.h"

#include <system_error>

#include "platform/gtk/frame_message.h"
#include "port/executable_path.h"

namespace zenak::platform::gtk {

Result<std::filesystem::path> web_extension_folder_beside(const std::filesystem::path& executable) {
    std::error_code error;
    // A link /usr/bin/app to /opt/app/app gives /opt/app/web-extensions; a path that does not
    // exist sets `error` instead of throwing.
    const std::filesystem::path resolved = std::filesystem::canonical(executable, error);
    if (error) {
        return Error("the executable's folder cannot be found (" + executable.string() + ": " + error.message() + ")");
    }
    std::filesystem::path folder = resolved.parent_path() / k_web_extension_folder;
    const std::filesystem::path extension = folder / frame_message::k_extension_file;
    // False also when the file cannot be examined, so that case ends in the same message.
    if (!std::filesystem::is_regular_file(extension, error)) {
        return Error("the web-process extension " + extension.string() +
                     " is missing, so pages would have no message road; reinstall the application");
    }
    return folder;
}

Result<std::filesystem::path> web_extension_folder() {
    auto started = port::executable_path_as_started();
    if (!started.ok()) return Error("the executable's path is unknown: " + started.error().text());
    return web_extension_folder_beside(*started);
}

}  // namespace zenak::platform::gtk
