#!/usr/bin/env python3
"""Checks that every source file under src/ includes only its own layer and the layers below.

The layers, lowest first. A folder may include its own headers and those of any layer below
it, never one above: the core never reaches a backend, the platform contract never reaches the
shell that drives it, and no command group reaches the application that assembles them. The
operating-system port sits with the support code at the bottom (the support code's error texts
come from it); each system's port folder and each backend sees only itself among its kind.
src/CMakeLists.txt builds the same layers, in the same order, as one library each.
"""
import os
import re
import sys

LAYERS = [
    ("base", ["support", "port"]),
    ("access", ["access"]),
    ("bridge", ["bridge"]),
    ("notification", ["notification"]),
    ("process", ["process"]),
    ("updater", ["updater"]),
    ("platform", ["platform"]),
    ("shell", ["shell"]),
    ("backend", ["platform/gtk", "platform/macos"]),
    ("app", ["app"]),
]

# Folders of which one is built at a time: none of them may see another.
EXCLUSIVE = [["port/linux", "port/macos"], ["platform/gtk", "platform/macos"]]

INCLUDE = re.compile(r'^\s*#\s*(?:include|import)\s+"([^"]+)"', re.MULTILINE)


def folder_of(relative):
    """The most specific folder of LAYERS or EXCLUSIVE that holds `relative` (a path under src/)."""
    known = [folder for _, folders in LAYERS for folder in folders] + [f for group in EXCLUSIVE for f in group]
    matches = [folder for folder in known if relative == folder or relative.startswith(folder + "/")]
    return max(matches, key=len) if matches else None


def layer_of(relative):
    best = None
    for index, (name, folders) in enumerate(LAYERS):
        for folder in folders:
            if relative.startswith(folder + "/") and (best is None or len(folder) > best[2]):
                best = (index, name, len(folder))
    return best


def problems(src):
    found = []
    for root, _, files in os.walk(src):
        for file_name in sorted(files):
            if not file_name.endswith((".h", ".cpp", ".mm", ".in")):
                continue
            path = os.path.join(root, file_name)
            relative = os.path.relpath(path, src)
            own = layer_of(relative)
            if own is None:
                found.append("%s: in no layer (add its folder to tests/layers/check_layers.py)" % relative)
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for included in INCLUDE.findall(text):
                target = layer_of(included)
                if target is None:
                    continue  # a generated header or a header of the folder itself, by its own name
                if target[0] > own[0]:
                    found.append("%s (%s) includes %s (%s, a higher layer)" % (relative, own[1], included, target[1]))
                for group in EXCLUSIVE:
                    mine, theirs = folder_of(relative), folder_of(included)
                    if mine in group and theirs in group and mine != theirs:
                        found.append("%s includes %s: %s and %s are never built together" % (relative, included, mine, theirs))
    return found


def main(argv):
    src = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "src")
    found = problems(os.path.normpath(src))
    for line in found:
        print(line)
    if found:
        print("%d include(s) point up or across: move the shared part down, or invert the dependency" % len(found))
        return 1
    print("every include under %s points to its own layer or below" % src)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
