#!/usr/bin/env bash
# Configures and builds both bitnesses: build/win32 and build/win64, with every
# program and library of both in build/bin. The 64-bit tree comes first: the
# 32-bit tests start the 64-bit twin and have the 32-bit tree build it otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LK_BUILD_DIR:-$root/build}
jobs=${LK_JOBS:-$(nproc)}

for arch in x86_64:win64 i686:win32; do
  triple=${arch%%:*}
  tree=$build/${arch##*:}
  if [ ! -f "$tree/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$tree" -G "Unix Makefiles" \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$triple.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$tree" -j "$jobs" -- --no-print-directory
done
