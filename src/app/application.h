// The program's assembly: the one place where configuration, platform, command groups and
// the shell are put together, in the start-up order the application relies on.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "access/access_policy.h"
#include "app/config_context.h"
#include "bridge/command_group.h"
#include "bridge/command_registry.h"
#include "bridge/invoke_key.h"
#include "platform/backend.h"
#include "platform/platform.h"
#include "support/result.h"

namespace zenak {

using PlatformFactory = Result<std::unique_ptr<platform::Platform>> (*)(const platform::PlatformOptions&);
// Builds the configuration context; run on the configuration thread. An error is a fault of
// that thread.
using ContextFactory = Result<ConfigContext> (*)();

// What a build that embeds the application adds to it; the product adds nothing. The bench
// build adds a command group of its own and lets the page call it.
struct ApplicationExtras {
    // Registered after every group of the product, initialised with a null section.
    std::vector<std::shared_ptr<const CommandGroup>> groups;
    // Given the product's access policy, returns the one routing uses; empty: the product's.
    std::function<std::shared_ptr<const AccessPolicy>(std::shared_ptr<const AccessPolicy>)> wrap_access;
    // Shown the registry once every group is initialised, before the event loop runs.
    std::function<void(const CommandRegistry&)> groups_ready;
    // Shown the launch's invoke keys once they are drawn. Only a test build looks: its harness
    // plays an attacker who has read the trusted key out of the terminal's page.
    std::function<void(const InvokeKeys&)> keys_drawn;
};

// Assembles the application and runs it until it ends; returns the process status. Every
// start-up failure writes its line to standard error and answers 101.
// REQUIRES: the process's main thread; called once.
int run_application(PlatformFactory make_platform, ContextFactory make_context = &make_config_context,
                    ApplicationExtras extras = {});

}  // namespace zenak
