#!/usr/bin/env bash
# package_test.sh BUILD_DIR SOURCE_DIR: the Debian packages as an operator and
# a developer meet them. They are built (scripts/make-packages.sh, in
# BUILD_DIR/package-build, kept between runs), unpacked into a scratch root
# with dpkg-deb -x, and then: each holds what it should, ravlo runs from
# there, the consumer project builds against the unpacked -dev files, and
# lintian finds no error. Exit 77 (skipped) only where dpkg-deb is missing.
set -euo pipefail
build=$(cd "$1" && pwd) src=$(cd "$2" && pwd)
command -v dpkg-deb >/dev/null || { echo "dpkg-deb is missing: skipped"; exit 77; }
work=$build/package-test
root=$work/root
rm -rf "$work"
mkdir -p "$work"

fail() { echo "package: $*" >&2; exit 1; }
quiet() { "$@" >"$work/last.log" 2>&1 || { cat "$work/last.log" >&2; fail "failed: $*"; }; }

quiet "$src/scripts/make-packages.sh" "$build/package-build" 4
version=$(sed -n 's/^project(ravlo VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
soversion=${version%.*}
libpkg=libravlo$soversion
debs=()
for pkg in ravlo "$libpkg" libravlo-dev; do
  deb=$(find "$build/package-build/packages" -maxdepth 1 -name "${pkg}_${version}-*_*.deb")
  [ -n "$deb" ] || fail "no package $pkg: $(ls "$build/package-build/packages")"
  debs+=("$deb")
  dpkg-deb -x "$deb" "$root"
  # The files Debian's policy asks of every package.
  for doc in copyright changelog.Debian.gz; do
    [ -s "$root/usr/share/doc/$pkg/$doc" ] || fail "$pkg has no /usr/share/doc/$pkg/$doc"
  done
done
grep -q '^License: Apache-2.0' "$root/usr/share/doc/ravlo/copyright" || fail "copyright names no licence"

# The shared library's package is named after its SONAME.
libdir=$(dirname "$(find "$root/usr/lib" -name "libravlo.so.$soversion" | head -1)")
[ -d "$libdir" ] || fail "$libpkg holds no libravlo.so.$soversion"
soname=$(readelf -d "$libdir/libravlo.so.$soversion" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libravlo.so.$soversion" ] || fail "SONAME is '$soname', the package $libpkg"
[ -L "$libdir/libravlo.so" ] || fail "libravlo-dev has no libravlo.so link"
for f in usr/include/ravlo/ravlo.hpp usr/include/ravlo/version.hpp \
    "${libdir#"$root"/}/cmake/ravlo/ravloConfig.cmake" "${libdir#"$root"/}/pkgconfig/ravlo.pc"; do
  [ -e "$root/$f" ] || fail "libravlo-dev has no /$f"
done
# The programs link the library's static copy, so ravlo needs no libravlo.
if dpkg-deb -f "${debs[0]}" Depends | grep -q libravlo; then
  fail "ravlo depends on the shared library: $(dpkg-deb -f "${debs[0]}" Depends)"
fi
dpkg-deb -f "${debs[0]}" Depends | grep -q libcurl || fail "ravlo's dependencies were not found by shlibdeps"

# Installed where an operator looks, and runs from there.
for p in usr/bin/ravlo usr/libexec/ravlo/app usr/libexec/ravlo/app-byid; do
  [ -x "$root/$p" ] || fail "ravlo has no /$p"
done
for p in usr/share/man/man1/ravlo.1.gz usr/share/man/man1/ravlo-app.1.gz; do
  [ -s "$root/$p" ] || fail "ravlo has no /$p"
done

[ ! -e "$root/usr/bin/app" ] || fail "app is in /usr/bin"
out=$(LD_LIBRARY_PATH=$libdir "$root/usr/bin/ravlo" --version) || fail "ravlo --version exited $?"
[[ "$out" == *"$version"* ]] || fail "ravlo --version printed: $out"
out=$(LD_LIBRARY_PATH=$libdir "$root/usr/bin/ravlo" --help) || fail "ravlo --help exited $?"
[[ "$out" == usage:\ ravlo* ]] || fail "ravlo --help printed: $out"
"$root/usr/libexec/ravlo/app" --help >/dev/null || fail "app --help exited $?"
# The completions where bash-completion and zsh look, the very scripts that
# `ravlo completion SHELL` prints.
for shell in bash:usr/share/bash-completion/completions/ravlo zsh:usr/share/zsh/vendor-completions/_ravlo; do
  [ -s "$root/${shell#*:}" ] || fail "ravlo has no /${shell#*:}"
  "$root/usr/bin/ravlo" completion "${shell%%:*}" | cmp -s - "$root/${shell#*:}" \
    || fail "ravlo completion ${shell%%:*} differs from /${shell#*:}"
done

# A developer's project against the unpacked -dev files.
quiet "$src/tests/install/consume.sh" "$build" "$src" unpacked "" "$root/usr"

if command -v lintian >/dev/null; then
  lintian "${debs[@]}" >"$work/lintian.log" 2>&1 || true
  if grep '^E:' "$work/lintian.log"; then fail "lintian reports errors"; fi
  grep '^W:' "$work/lintian.log" || true
fi
rm -rf "$root"
