// Compiled as part of the bridge layer: its own headers and the access layer's are in reach.
#include "access/access_check.h"
#include "bridge/invoke.h"
