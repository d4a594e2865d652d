#!/usr/bin/env bash
# docs_code.sh SOURCE_DIR: every C++ block in the documentation that is a
# program (it has a main) is one of examples/, word for word, so the programs
# the documents show are the ones the build compiles and examples_test runs.
set -euo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
checked=0
for doc in "$src"/README.md "$src"/docs/*.md "$src"/bench/README.md; do
  [ -e "$doc" ] || continue
  # Each ```cpp block to its own file, named after the document and its line.
  awk -v out="$work/block" -v name="${doc#"$src"/}" '
    /^```cpp$/ { n = NR; file = out "." NR; print name ":" NR > (out ".list"); next }
    /^```/ && n { n = 0; close(file); next }
    n { print > file }
  ' "$doc"
  [ -e "$work/block.list" ] || continue
  while IFS=: read -r name line; do
    block=$work/block.$line
    grep -q '^int main(' "$block" || continue
    checked=$((checked + 1))
    match=
    for example in "$src"/examples/*.cpp; do
      cmp -s "$block" "$example" && match=$example
    done
    if [ -z "$match" ]; then
      echo "$name:$line: a program that is not one of examples/*.cpp as it stands" >&2
      status=1
    fi
  done <"$work/block.list"
  rm -f "$work"/block.*
done
[ "$checked" -gt 0 ] || { echo "no program found in the documents" >&2; exit 1; }
exit $status
