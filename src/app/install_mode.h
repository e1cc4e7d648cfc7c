// The install mode of the executable: the privileged step of an installation that needs
// administrator rights, started by pkexec before anything of the GUI exists:
//
//   <executable> --install-update <bundle path> <version> [--allow-downgrades] [<keep name>]
//
// The package and its signature arrive on standard input (elevated_install.h). The mode takes
// nothing from the environment, which pkexec has replaced, and installs only into the bundle
// this executable belongs to, only when that bundle and this executable are root's alone, and
// only a version newer than the installed one unless told that downgrades were allowed. With
// a keep name the previous bundle is kept beside the bundle under that name for a rollback.
//
// And the restore mode, the privileged step of a rollback after an elevated installation,
// started by pkexec from the installed executable (the one the polkit action of this step
// names; the version that did not come up, which runs here only to put the previous one back):
//
//   <executable> --restore-previous <bundle path> <keep name>
//
// It puts back only the bundle an installation kept beside the bundle this executable belongs
// to, in the working directory <keep name> (restore_previous_bundle).
//
// And the removal mode, started by pkexec without a prompt once the new version has come up:
//
//   <executable> --remove-previous <bundle path> <keep name>
//
// It removes only the working directory <keep name> in which an installation kept the previous
// bundle beside the bundle this executable belongs to (remove_previous_bundle).
#pragma once

#include "app/application.h"

namespace zenak {

// Returns the process status: 0 only when the new bundle is in place. A failure writes one
// line to standard error.
int run_install_mode(int argc, char** argv, ContextFactory make_context = &make_config_context);

// Returns the process status: 0 only when the kept bundle is back in place. A failure writes one
// line to standard error.
int run_restore_mode(int argc, char** argv, ContextFactory make_context = &make_config_context);

// Returns the process status: 0 only when the kept bundle is gone. A failure writes one line to
// standard error.
int run_remove_mode(int argc, char** argv, ContextFactory make_context = &make_config_context);

}  // namespace zenak
