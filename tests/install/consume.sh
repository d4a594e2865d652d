#!/usr/bin/env bash
# consume.sh BUILD_DIR SOURCE_DIR MODE [SANITIZE]: builds the consumer project
# against the installed package (MODE=install) or as a subdirectory
# (MODE=subdirectory) and runs it. SANITIZE is the build's RAVLO_SANITIZE: an
# instrumented library needs the sanitizer runtimes in the consumer's link.
set -euo pipefail
build=$1 src=$2 mode=$3 sanitize=${4:-}
link=()
[ -z "$sanitize" ] || link=(-DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$sanitize")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case $mode in
  install)
    cmake --install "$build" --prefix "$work/prefix" >/dev/null
    cmake -S "$src/tests/install/consumer" -B "$work/b" -G Ninja \
      -DCMAKE_PREFIX_PATH="$work/prefix" "${link[@]}" >/dev/null ;;
  subdirectory)
    cmake -S "$src/tests/install/consumer" -B "$work/b" -G Ninja \
      -DRAVLO_SOURCE_DIR="$src" >/dev/null ;;
esac
cmake --build "$work/b" --target consumer >/dev/null
out=$("$work/b/consumer")
expected='{"account_enabled":true,"updated_at":"0001-01-01T00:00:00Z","created_at":"0001-01-01T00:00:00Z"}'
[ "$out" = "$expected" ] || { echo "consumer printed: $out"; exit 1; }
