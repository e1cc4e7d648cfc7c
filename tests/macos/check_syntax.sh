#!/usr/bin/env bash
# Compiles every source of the macOS backend (src/platform/macos) and of the macOS port
# (src/port/macos) that uses an Apple framework in syntax-only mode on Linux, against
# GNUstep's Foundation and AppKit and the declarations of apple_sdk_gaps.h. What that proves,
# and what it cannot: see apple_sdk_gaps.h. Exits 77 (skipped) when clang++ or GNUstep's
# headers are missing.
#
# Usage: check_syntax.sh <source root> [file...]   (default: every such macOS source)
set -uo pipefail

root=${1:?usage: check_syntax.sh <source root> [file...]}
shift
here=$(cd "$(dirname "$0")" && pwd)

compiler=${CXX_FOR_MACOS_CHECK:-clang++}
if ! command -v "$compiler" >/dev/null; then
  echo "SKIP: $compiler is missing (scripts/bootstrap installs it)"
  exit 77
fi
if ! command -v gnustep-config >/dev/null || [ ! -f /usr/include/GNUstep/AppKit/AppKit.h ]; then
  echo "SKIP: GNUstep's AppKit headers are missing (scripts/bootstrap installs libgnustep-gui-dev)"
  exit 77
fi

# GNUstep's own flags, without those that write files or pick gcc's runtime; the runtime
# headers are GCC's libobjc, which clang reads for the GNUstep 2 runtime. Manual reference
# counting: GCC's runtime headers do not compile under ARC (objc_ptr.h says what follows).
objc_flags=()
for flag in $(gnustep-config --objc-flags); do
  case "$flag" in
    -MMD|-MP|-g|-O2|-fconstant-string-class=*|-Wall|-I.) ;;
    *) objc_flags+=("$flag") ;;
  esac
done
gcc_include=$(gcc -print-file-name=include)

common=(
  -fsyntax-only -std=c++20
  -DZENAK_MACOS_SYNTAX_CHECK
  -I "$root/src" -I "$here" -I "$here/gnustep" -I "$gcc_include"
  # What would only be a warning lets a wrong selector or a wrong argument type through.
  -Wall -Werror -Wno-unused-private-field -Wno-deprecated-declarations
)

# The .cpp files that include no Apple framework (no port/macos/apple_sdk.h) are compiled
# against Darwin's own headers instead (tests/darwin), which glibc's here would not match.
if [ $# -eq 0 ]; then
  set -- $(find "$root/src/platform/macos" "$root/src/port/macos" -name '*.mm' | sort) \
    $(grep -l '"port/macos/apple_sdk.h"' "$root/src/platform/macos"/*.cpp "$root/src/port/macos"/*.cpp | sort)
fi

failed=0
checked=0
for source in "$@"; do
  case "$source" in
    *.mm) language=(-x objective-c++ -fobjc-runtime=gnustep-2.0 -fblocks -fno-objc-arc "${objc_flags[@]}") ;;
    *) language=(-x c++) ;;
  esac
  if ! "$compiler" "${common[@]}" "${language[@]}" "$source"; then
    echo "FAILED: $source"
    failed=$((failed + 1))
  fi
  checked=$((checked + 1))
done
echo "macOS syntax check: $checked sources, $failed failed"
[ "$failed" -eq 0 ]
