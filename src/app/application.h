// The program's assembly: the one place where configuration, platform, command groups and
// the shell are put together, in the start-up order the application relies on.
#pragma once

#include <memory>

#include "app/config_context.h"
#include "platform/backend.h"
#include "platform/platform.h"
#include "support/result.h"

namespace zenak {

using PlatformFactory = Result<std::unique_ptr<platform::Platform>> (*)(const platform::PlatformOptions&);
// Builds the configuration context; run on the configuration thread. An error is a fault of
// that thread.
using ContextFactory = Result<ConfigContext> (*)();

// Assembles the application and runs it until it ends; returns the process status. Every
// start-up failure writes its line to standard error and answers 101.
// REQUIRES: the process's main thread; called once.
int run_application(PlatformFactory make_platform, ContextFactory make_context = &make_config_context);

}  // namespace zenak
