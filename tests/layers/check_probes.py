#!/usr/bin/env python3
"""Builds the two probes of tests/layers/CMakeLists.txt in a build tree: the one that includes
headers of its own layer and below must compile, the one that includes a header of a layer
above must fail for want of that header."""
import subprocess
import sys


def build(build_dir, target):
    return subprocess.run(["cmake", "--build", build_dir, "--target", target],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def main(argv):
    build_dir = argv[1]
    below = build(build_dir, "layers_probe_below")
    if below.returncode != 0:
        print(below.stdout)
        print("the probe that includes its own layer and the one below does not compile")
        return 1
    above = build(build_dir, "layers_probe_above")
    missing = "shell/menu.h" in above.stdout and ("No such file" in above.stdout or "not found" in above.stdout)
    if above.returncode == 0 or not missing:
        print(above.stdout)
        print("the probe that includes shell/menu.h from the bridge layer %s" %
              ("compiles" if above.returncode == 0 else "fails for another reason"))
        return 1
    print("the bridge layer reaches its own headers and the access layer's, not the shell's")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
