#!/usr/bin/env bash
# trust-bench.sh BUILD [RUNS]: median time of a run's first and second
# request for each way of naming the trusted certificates.
set -euo pipefail
bin=$1/bench/ravlo-bench-trust
runs=${2:-15}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for mode in file file+dir file+dir-miss dir ca; do
  out=$(for ((i = 0; i < runs; i++)); do "$bin" "$mode"; done)
  printf '%-14s first %6s ms  second %5s ms  connections %s\n' "$mode" \
    "$(awk '{print $1}' <<<"$out" | median)" "$(awk '{print $2}' <<<"$out" | median)" \
    "$(awk '{print $3}' <<<"$out" | sort -u | tr '\n' ' ')"
done
