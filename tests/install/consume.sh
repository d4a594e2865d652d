#!/usr/bin/env bash
# consume.sh BUILD_DIR SOURCE_DIR MODE [SANITIZE [PREFIX]]: a consumer project uses the
# library, then runs.
#   install       BUILD_DIR installed; find_package, the examples, pkg-config
#   shared        the library alone built shared and installed; its SONAME and
#                 exported symbols, then find_package and pkg-config
#   subdirectory  add_subdirectory of the source tree
#   fetchcontent  FetchContent from the local source tree, shared
#   unpacked      the -dev package's files unpacked under PREFIX (the fifth
#                 argument; the shared library's beside them): find_package
#                 and pkg-config
# SANITIZE is the build's RAVLO_SANITIZE: an instrumented library needs the
# sanitizer runtimes in the consumer's link. Work happens in BUILD_DIR/
# consumers/MODE, kept between runs so that a rerun rebuilds only what
# changed; the install prefix is made afresh each time.
set -euo pipefail
build=$(cd "$1" && pwd) src=$(cd "$2" && pwd) mode=$3 sanitize=${4:-}
link=()
[ -z "$sanitize" ] || link=(-DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$sanitize")
work=$build/consumers/$mode
prefix=$work/prefix
if [ "$mode" = unpacked ]; then prefix=$(cd "$5" && pwd); else rm -rf "$prefix"; fi
mkdir -p "$work"
consumer=$src/tests/install/consumer
expected="$(sed -n 's/^project(ravlo VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt") "'{"account_enabled":true,"updated_at":"0001-01-01T00:00:00Z","created_at":"0001-01-01T00:00:00Z"}'

fail() { echo "$mode: $*" >&2; exit 1; }
quiet() { "$@" >"$work/last.log" 2>&1 || { cat "$work/last.log" >&2; fail "failed: $*"; }; }
check_run() {  # check_run PROGRAM: it prints the expected line
  local out
  out=$("$@") || fail "$* exited $?: $out"
  [ "$out" = "$expected" ] || fail "$* printed: $out"
}
# A consumer without CMake: one compile and link from what pkg-config says.
pkg_consumer() {  # pkg_consumer [--static]
  local flags
  flags=$(PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name ravlo.pc)") \
    pkg-config "$@" --cflags --libs ravlo) || fail "pkg-config $* ravlo"
  # shellcheck disable=SC2086
  quiet c++ -std=c++23 "$consumer/main.cpp" -o "$work/pc-consumer" $flags \
    -Wl,-rpath,"$(dirname "$(find "$prefix" -name 'libravlo.*' | head -1)")" "${link[@]/#-DCMAKE_EXE_LINKER_FLAGS=/}"
  check_run "$work/pc-consumer"
}
find_package_consumer() {  # find_package_consumer TYPE
  rm -rf "$work/b"  # a cache of an earlier run would hide what the search leaves
  quiet cmake -S "$consumer" -B "$work/b" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DEXPECT_TYPE="$1" "${link[@]}"
  quiet cmake --build "$work/b" --target consumer
  check_run "$work/b/consumer"
}

case $mode in
  install)
    quiet cmake --install "$build" --prefix "$prefix"
    type=STATIC
    [ -e "$(find "$prefix" -name libravlo.a | head -1)" ] || type=SHARED
    find_package_consumer $type
    rm -rf "$work/examples"
    quiet cmake -S "$src/examples" -B "$work/examples" -G Ninja \
      -DCMAKE_PREFIX_PATH="$prefix" "${link[@]}"
    quiet cmake --build "$work/examples"
    if [ $type = STATIC ]; then pkg_consumer --static; else pkg_consumer; fi ;;
  shared)
    quiet cmake -S "$src" -B "$work/lib" -G Ninja -DBUILD_SHARED_LIBS=ON \
      -DRAVLO_BUILD_TESTS=OFF -DRAVLO_BUILD_PROGRAMS=OFF "${link[@]}"
    quiet cmake --build "$work/lib" --target ravlo
    quiet cmake --install "$work/lib" --prefix "$prefix"
    so=$(find "$prefix" -name 'libravlo.so' | head -1)
    [ -n "$so" ] || fail "no libravlo.so installed"
    soname=$(readelf -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    version=${expected%% *}
    [ "$soname" = "libravlo.so.${version%.*}" ] || fail "SONAME is '$soname'"
    # Every exported definition is the public API's: nothing internal, nothing
    # of the libraries it links.
    nm -DC --defined-only "$so" | awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }' \
      >"$work/exported"
    grep -q 'ravlo::Ravlo::FindUser' "$work/exported" || fail "FindUser is not exported"
    if grep -v '^ravlo::\|^typeinfo\( name\)\? for ravlo::\|^_init$\|^_fini$' "$work/exported" \
        | grep -q . || grep -q 'ravlo::internal' "$work/exported"; then
      fail "exports more than the public API: $(grep -v '^ravlo::' "$work/exported" | head -5; grep 'ravlo::internal' "$work/exported" | head -5)"
    fi
    find_package_consumer SHARED
    pkg_consumer ;;
  subdirectory)
    quiet cmake -S "$consumer" -B "$work/b" -G Ninja -DRAVLO_SOURCE_DIR="$src" "${link[@]}"
    quiet cmake --build "$work/b" --target consumer
    check_run "$work/b/consumer"
    # Nothing of ravlo lands in the consumer's prefix.
    quiet cmake --install "$work/b" --prefix "$prefix"
    [ -z "$(ls -A "$prefix" 2>/dev/null)" ] || fail "installed: $(find "$prefix" -type f | head -5)" ;;
  fetchcontent)
    quiet cmake -S "$consumer" -B "$work/b" -G Ninja -DRAVLO_FETCH_DIR="$src" \
      -DBUILD_SHARED_LIBS=ON "${link[@]}"
    quiet cmake --build "$work/b" --target consumer
    check_run "$work/b/consumer"
    readelf -d "$work/b/consumer" | grep -q 'NEEDED.*libravlo\.so' \
      || fail "the consumer does not use the shared library" ;;
  unpacked)
    find_package_consumer SHARED
    pkg_consumer ;;
  *) fail "unknown mode" ;;
esac
