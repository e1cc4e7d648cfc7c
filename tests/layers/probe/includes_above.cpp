// Compiled as part of the bridge layer: the shell sits above it, so this must not compile.
#include "shell/menu.h"
