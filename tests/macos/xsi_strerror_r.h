// Forced into the macOS port's sources when the Linux unit test builds them (CMakeLists.txt):
// glibc's <cstring> declares the GNU strerror_r to C++, which returns a text instead of
// filling the buffer. glibc also exports the XSI one, the form macOS has, under its own name;
// naming it strerror_r here makes those sources run the XSI path as they do on a Mac.
#pragma once

#include <cstddef>
#include <cstring>

extern "C" int __xpg_strerror_r(int error_number, char* buffer, std::size_t size);
#define strerror_r __xpg_strerror_r
