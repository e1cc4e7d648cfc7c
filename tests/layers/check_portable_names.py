#!/usr/bin/env python3
"""Refuses, in the sources under src/, the Linux- and glibc-only names that break the macOS build,
outside the folders built for the system that has them.

What differs by operating system lives in src/port/ behind port:: functions (src/port/linux/
is built on Linux only, src/port/macos/ on macOS only, src/port/posix/ on both), and in the
backends (src/platform/gtk/ runs on Linux, src/platform/macos/ on macOS). Everything else is
compiled on every system, so a name only Linux or glibc has (sigtimedwait, pipe2, epoll_wait,
a hard-coded "/proc/..." path) builds here and fails on a Mac. This check names such a use
before a Mac does; the Darwin-header build check (tests/darwin) then proves the rest.

Comments do not count: a name in a comment breaks no build, and the comments that say why a
port function exists need to name what it stands in for ("No pipe2 here"). String literals do
count: a path or a program name in one is what the program acts on at run time.

  check_portable_names.py [SRC]     exits 1 and names each use, or 0
"""
import os
import re
import sys

LINUX = ("port/linux", "platform/gtk")
MACOS = ("port/macos", "platform/macos")
# What every system's port may use: port/posix/ is built on macOS too, so it may use what POSIX
# has and macOS provides as well (getentropy), not what POSIX has and macOS lacks (pipe2).
PORTS = ("port/linux", "port/macos", "port/posix")

LINUX_ONLY = "Linux or glibc only, missing on macOS: behind a port:: function (src/port/linux/)"


class Rule:
    """A pattern refused outside `allowed` (folders under src/); `strings_only` looks into string
    literals alone."""

    def __init__(self, pattern, why, allowed, strings_only=False):
        self.pattern = re.compile(pattern)
        self.why = why
        self.allowed = allowed
        self.strings_only = strings_only


RULES = [
    Rule(r"\b(?:sigtimedwait|sigabbrev_np|strerrordesc_np|pipe2|dup3|accept4|SOCK_CLOEXEC|renameat2|syncfs"
         r"|malloc_trim|memfd_create|epoll_\w+|eventfd\w*|inotify_\w+|prctl)\b", LINUX_ONLY, LINUX),
    Rule(r"\bgetentropy\b", "the port's: port::fill_from_system_random (port/random_source.h)", PORTS + ("platform/gtk", "platform/macos")),
    Rule(r'"/proc/', "Linux's /proc: behind a port:: function (port/executable_path.h, ...)", LINUX),
    Rule(r'"/etc/', "a system's own file: behind a port:: function of each system's port", LINUX + MACOS),
    # The word alone may name a configured path (pkexec_path, from the deployment values); what is
    # refused is the program itself written into a string.
    Rule(r"pkexec", "Linux's administrator prompt: only the Linux port starts it (port/privileged_command.h), "
         "by the configured path", LINUX, strings_only=True),
    Rule(r"\b__linux__\b", "a system test in shared code: the port picks the system (src/CMakeLists.txt)", LINUX),
    Rule(r"\b__APPLE__\b", "a system test in shared code: the port picks the system (src/CMakeLists.txt)", MACOS),
]

SOURCE_SUFFIXES = (".h", ".cpp", ".mm", ".in")


def split_source(text):
    """`text` with every comment blanked (line breaks kept, so line numbers hold), and the string
    literals as (line, text) pairs, quotes included."""
    out = []
    strings = []
    i, n, line = 0, len(text), 1

    def starts_number(end):
        start = end
        while start > 0 and (text[start - 1].isalnum() or text[start - 1] in "_'"):
            start -= 1
        return start < end and text[start].isdigit()

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            comment = text[i:end]
            out.append("".join("\n" if ch == "\n" else " " for ch in comment))
            line += comment.count("\n")
            i = end
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")
                                                          or text[i - 1] in "LuU8"):
            open_paren = text.find("(", i + 2)
            delimiter = text[i + 2:open_paren] if open_paren >= 0 else ""
            close = text.find(")" + delimiter + '"', open_paren + 1) if open_paren >= 0 else -1
            end = n if close < 0 else close + len(delimiter) + 2
            strings.append((line, text[i + 1:end]))
            out.append(text[i:end])
            line += text[i:end].count("\n")
            i = end
        elif c == '"' or (c == "'" and not starts_number(i)):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            end = min(j + 1, n)
            if c == '"':
                strings.append((line, text[i:end]))
            out.append(text[i:end])
            i = end
        else:
            out.append(c)
            if c == "\n":
                line += 1
            i += 1
    return "".join(out), strings


def allowed_in(relative, folders):
    return any(relative == folder or relative.startswith(folder + "/") for folder in folders)


def problems_in(relative, text):
    code, strings = split_source(text)
    found = []
    for rule in RULES:
        if allowed_in(relative, rule.allowed):
            continue
        if rule.strings_only:
            hits = [(line, match.group(0)) for line, literal in strings for match in rule.pattern.finditer(literal)]
        else:
            hits = [(code.count("\n", 0, match.start()) + 1, match.group(0)) for match in rule.pattern.finditer(code)]
        for line, name in hits:
            found.append((line, "%s:%d: %s: %s" % (relative, line, name, rule.why)))
    return [message for _, message in sorted(found)]


def problems(src):
    found = []
    for root, folders, files in os.walk(src):
        folders.sort()
        for file_name in sorted(files):
            if not file_name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(root, file_name)
            with open(path, encoding="utf-8", errors="replace") as f:
                found += problems_in(os.path.relpath(path, src).replace(os.sep, "/"), f.read())
    return found


def main(argv):
    src = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "src")
    found = problems(os.path.normpath(src))
    for message in found:
        print(message)
    if found:
        print("%d use(s) of a name that breaks the build on another system outside its port" % len(found))
        return 1
    print("no Linux- or macOS-only name under %s outside the folders of its system" % src)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
