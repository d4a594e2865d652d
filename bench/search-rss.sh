#!/usr/bin/env bash
# search-rss.sh: peak memory of `ravlo enrol` when every search is answered
# with 100,000 users (some 6 MB) and none is the address: 16 addresses at
# --jobs 16 and at --jobs 256, then 256 addresses at --jobs 256. Goal: at
# most 300 MiB in each. A search keeps only the hits whose address is the
# one searched for, so what is left is the answers in flight, which the
# client's budget for answers bounds. The peak is the child's own, from
# getrusage (bench/measure_one.c).
#
# Settings: BENCH_BUILD (build directory, default build-bench),
# BENCH_SEARCH_USERS (users in each answer, default 100000).
# shellcheck disable=SC2154 # the programs' paths come from ravlo_run_setup
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
hits=${BENCH_SEARCH_USERS:-100000}
# shellcheck source=bench/ravlo-run.sh
. "$root/bench/ravlo-run.sh"
ravlo_run_setup

# Every search gets the same large answer, held back a little so that the
# searches of a run are in flight together.
python3 - "$hits" "$work/script.json" <<'PY'
import json, sys
n = int(sys.argv[1])
users = ",".join(
    f'{{"id":"s{i:06d}","email":"s{i:06d}@search.example","login":"s{i:06d}"}}'
    for i in range(n))
json.dump([{"method": "GET", "path": "/admin/users?term=", "prefix": True,
            "delay_ms": 300, "gzip": False, "body": '{"users":[' + users + ']}'}],
          open(sys.argv[2], "w"))
PY
ravlo_run_sandbox --script "$work/script.json"

status=0
printf '%-8s %10s %14s %13s %8s %5s\n' --jobs addresses "answer MB" "peak RSS MiB" "wall s" exit
answer_mb=$(python3 -c 'import json, sys
print("%.1f" % (len(json.load(open(sys.argv[1]))[0]["body"]) / 1e6))' "$work/script.json")
for run in "16 16" "256 16" "256 256"; do
  read -r jobs addresses <<<"$run"
  seq -f 'nobody%04.0f@search.example' 1 "$addresses" >"$work/roster.txt"
  "$timer" "$work/measured" "$ravlo" enrol --group "Brenlo students" --jobs "$jobs" \
    "$work/roster.txt" </dev/null >"$work/out" 2>"$work/err" || true
  read -r wall _ rss code <"$work/measured"
  printf '%-8s %10s %14s %13.1f %8.2f %5s\n' "$jobs" "$addresses" "$answer_mb" \
    "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" \
    "$(awk -v m="$wall" 'BEGIN { print m / 1000 }')" "$code"
  [ "$rss" -le $((300 * 1024)) ] || status=1
done
tail -n 2 "$work/err" | sed 's/^/last run: /'
[ "$status" -eq 0 ] && echo "every peak within 300 MiB" || echo "a peak above 300 MiB"
exit "$status"
