#!/usr/bin/env bash
# make-packages.sh BUILD_DIR [JOBS]: the Debian packages, in BUILD_DIR/packages.
# The build is configured once from cmake/package-settings.cmake and kept, so
# a rerun rebuilds only what changed.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$1 jobs=${2:-$(nproc)}
if [ ! -e "$build/CMakeCache.txt" ]; then
  cmake -C "$src/cmake/package-settings.cmake" -S "$src" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" -j "$jobs"
rm -rf "$build/packages"
(cd "$build" && cpack)
