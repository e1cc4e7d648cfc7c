// macOS's sys_signame, for the macOS port's signal names built on Linux (bsd_signame.h): lower
// case, without "SIG", at macOS's numbers (SIGBUS is 10 there, SIGUSR1 30); entry 0 is no signal.
#include "bsd_signame.h"

const char* const sys_signame[32] = {
    "Signal 0", "hup", "int",  "quit", "ill",    "trap", "abrt",  "emt",  "fpe",  "kill", "bus",
    "segv",     "sys", "pipe", "alrm", "term",   "urg",  "stop",  "tstp", "cont", "chld", "ttin",
    "ttou",     "io",  "xcpu", "xfsz", "vtalrm", "prof", "winch", "info", "usr1", "usr2",
};
