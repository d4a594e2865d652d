#!/bin/sh
# Instructions per record of the record decoder beside simdjson's bare DOM
# parse of the same page, counted by callgrind (which the machine's load does
# not move): users, groups and authentication systems, 1k, 10k and 100k
# records each, keys in the server's order.
#
# usage: bench/codec-instructions.sh [BUILD_DIR]   (default build-bench,
# configured as Release; needs valgrind)
set -eu
build=${1:-build-bench}
bin=$build/bench/ravlo-bench-codec
command -v valgrind >/dev/null || { echo "needs valgrind (make deps)" >&2; exit 2; }
[ -x "$bin" ] || { echo "no $bin: build the target ravlo-bench-codec" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/cg" \
  "$bin" --instructions 2>"$out/log" || { cat "$out/log" >&2; exit 1; }
# Each dump names what it measured ("parse users 1000") and its total.
for f in "$out"/cg.*; do
  awk '/^desc: Trigger: Client Request: / { sub(/.*Request: /, ""); what = $0 }
       /^(summary|totals): / { n = $2 }
       END { print what, n }' "$f"
done | sort -k2,2 -k3,3n | awk '
  { key = $2 " " $3; total[$1, key] = $4; if (!(key in seen)) { seen[key] = 1; order[++k] = key } }
  END {
    printf "%-26s %8s %14s %14s %6s\n", "records", "count", "parse/record", "decode/record", "ratio"
    for (i = 1; i <= k; i++) {
      split(order[i], p, " ")
      parse = total["parse", order[i]] / p[2]; decode = total["decode", order[i]] / p[2]
      printf "%-26s %8d %14.0f %14.0f %6.2f\n", p[1], p[2], parse, decode, decode / parse
    }
  }'
