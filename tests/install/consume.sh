#!/usr/bin/env bash
# consume.sh BUILD_DIR SOURCE_DIR MODE: builds the consumer project against the
# installed package (MODE=install) or as a subdirectory (MODE=subdirectory)
# and runs it.
set -euo pipefail
build=$1 src=$2 mode=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case $mode in
  install)
    cmake --install "$build" --prefix "$work/prefix" >/dev/null
    cmake -S "$src/tests/install/consumer" -B "$work/b" -G Ninja \
      -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null ;;
  subdirectory)
    cmake -S "$src/tests/install/consumer" -B "$work/b" -G Ninja \
      -DRAVLO_SOURCE_DIR="$src" >/dev/null ;;
esac
cmake --build "$work/b" --target consumer >/dev/null
out=$("$work/b/consumer")
expected='{"account_enabled":true,"updated_at":"0001-01-01T00:00:00Z","created_at":"0001-01-01T00:00:00Z"}'
[ "$out" = "$expected" ] || { echo "consumer printed: $out"; exit 1; }
