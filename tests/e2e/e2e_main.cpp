// The end-to-end build's entry: the product's assembly, plus one thing that only this test
// build does. When ZENAK_E2E_TRUSTED_KEY_FILE names a file, the launch's trusted invoke key is
// written into it, so that a case can play an attacker who has already read the key out of the
// terminal's page and hands it to a frame of another origin: whatever that frame does with it
// must still be refused. The e2e cases never run the install or restore mode, so they are left out.
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/application.h"
#include "platform/backend.h"
#include "process/restart.h"

int main(int argc, char** argv) {
    zenak::record_process_arguments(argc, argv);
    zenak::ApplicationExtras extras;
    extras.keys_drawn = [](const zenak::InvokeKeys& keys) {
        const char* path = std::getenv("ZENAK_E2E_TRUSTED_KEY_FILE");
        if (!path || !*path) return;
        if (std::FILE* file = std::fopen(path, "w")) {
            std::fputs(keys.trusted().text().c_str(), file);
            std::fclose(file);
        }
    };
    return zenak::run_application(&zenak::platform::create_platform, &zenak::make_config_context, std::move(extras));
}
