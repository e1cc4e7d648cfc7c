// Forced into the macOS port's error_text.cpp when the Linux unit test builds it: glibc has no
// sys_signame, macOS's table of signal names (<signal.h>: NSIG entries, NSIG being 32 there).
// bsd_signame.cpp defines it with the names and numbers of macOS.
#pragma once

extern const char* const sys_signame[32];
