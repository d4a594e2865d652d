#!/usr/bin/env bash
# roster-rss.sh: peak memory of `ravlo enrol` reading its roster. A 200 MiB
# roster of generated addresses (goal: at most 2.5 times its size plus
# 64 MiB), the same as CSV, and rosters that are no text (/dev/zero,
# /dev/urandom), refused at their first byte. The group named is not on the
# server, so each run reads and checks the whole roster, asks for the group
# list and stops: what is measured is the roster. The peak is the child's own,
# from getrusage (bench/measure_one.c).
#
# Settings: BENCH_BUILD (build directory, default build-bench),
# BENCH_ROSTER_MIB (the roster's size, default 200).
# shellcheck disable=SC2154 # the programs' paths come from ravlo_run_setup
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
mib=${BENCH_ROSTER_MIB:-200}
# shellcheck source=bench/ravlo-run.sh
. "$root/bench/ravlo-run.sh"
ravlo_run_setup

# shellcheck disable=SC2119 # no arguments: the sandbox's own records
ravlo_run_sandbox

# 31 bytes a line: user00000001@generated.example
lines=$((mib * 1024 * 1024 / 31))
seq -f 'user%08.0f@generated.example' 1 "$lines" >"$work/roster.txt"
{
  echo 'email,name'
  seq -f 'user%08.0f@generated.example,U' 1 "$((lines - 1))"
} >"$work/roster.csv"

status=0
printf '%-14s %9s %13s %13s %8s %5s\n' roster "size MiB" "peak RSS MiB" "goal MiB" "wall s" exit
for roster in "$work/roster.txt" "$work/roster.csv" /dev/zero /dev/urandom; do
  "$timer" "$work/measured" "$ravlo" enrol --group "No such group" "$roster" \
    </dev/null >/dev/null 2>"$work/err" || true
  read -r wall _ rss code <"$work/measured"
  size=0
  [ -f "$roster" ] && size=$(stat -c %s "$roster")
  goal_kib=$((size * 5 / 2 / 1024 + 64 * 1024))
  printf '%-14s %9.1f %13.1f %13.1f %8.2f %5s\n' "$(basename "$roster")" \
    "$(awk -v b="$size" 'BEGIN { print b / 1048576 }')" \
    "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$goal_kib" 'BEGIN { print k / 1024 }')" \
    "$(awk -v m="$wall" 'BEGIN { print m / 1000 }')" "$code"
  [ "$rss" -le "$goal_kib" ] || status=1
done
[ "$status" -eq 0 ] && echo "every peak within 2.5 times the roster plus 64 MiB" ||
  echo "a peak above 2.5 times the roster plus 64 MiB"
exit "$status"
