// Process entry: everything happens in the assembly, or, for the privileged step of an
// installation, of its rollback or of letting the kept previous version go, in the install, restore
// or removal mode, before anything of the GUI starts.
#include <string_view>

#include "app/application.h"
#include "app/install_mode.h"
#include "platform/backend.h"
#include "process/restart.h"
#include "updater/elevated_install.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == zenak::k_install_mode_flag) return zenak::run_install_mode(argc, argv);
    if (argc > 1 && std::string_view(argv[1]) == zenak::k_restore_mode_flag) return zenak::run_restore_mode(argc, argv);
    if (argc > 1 && std::string_view(argv[1]) == zenak::k_remove_mode_flag) return zenak::run_remove_mode(argc, argv);
    zenak::record_process_arguments(argc, argv);
    return zenak::run_application(&zenak::platform::create_platform);
}
