#!/usr/bin/env bash
# run-fuzzers.sh BUILD_DIR SECONDS: runs every libFuzzer target of BUILD_DIR
# for SECONDS each, on a scratch copy of its corpus and regressions (the
# repository's corpus never grows). Stops at the first finding and says where
# the input is; keep it under fuzz/regressions/<target>/ once it is fixed.
set -euo pipefail
build=$1 seconds=$2
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

shopt -s nullglob
targets=("$build"/fuzz/fuzz_*)
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $build/fuzz" >&2; exit 1; }

for bin in "${targets[@]}"; do
  name=${bin##*/fuzz_}
  corpus=$work/$name/corpus artifacts=$work/$name/artifacts
  mkdir -p "$corpus" "$artifacts"
  for d in "$src/fuzz/corpus/$name" "$src/fuzz/regressions/$name"; do
    [ -d "$d" ] && cp -r "$d/." "$corpus/"
  done
  dict=()
  case $name in decode_*) dict=(-dict="$src/fuzz/json.dict") ;; esac
  echo "== $name: ${seconds}s"
  # -timeout: one input taking seconds is a hang; -rss_limit_mb: one input
  # blowing memory up is a finding too; -max_len: room for a deep nest.
  if ! "$bin" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "$corpus" >"$work/$name/log" 2>&1; then
    tail -n 60 "$work/$name/log" >&2
    mkdir -p "$src/build-fuzz-findings/$name"
    cp "$artifacts"/* "$src/build-fuzz-findings/$name/" 2>/dev/null || true
    echo "FINDING in $name: input saved under build-fuzz-findings/$name/" >&2
    exit 1
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done)' "$work/$name/log" | tr '\n' ' '
  echo
done
