#!/usr/bin/env bash
# body-cap-rss.sh: peak memory of `app` when the server answers with a body
# past the 256 MiB cap (endless chunked, a 1 GiB gzip bomb, 256 MiB + 1
# plain). The goal is at most the cap plus 32 MiB; the peak is the child's
# own, from getrusage (bench/measure_one.c). Beside `make bench`, not in it:
# each run moves a quarter of a gigabyte or more.
#
# Settings: BENCH_BUILD (build directory, default build-bench).
# shellcheck disable=SC2154 # the programs' paths come from programs.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
cmake --preset bench -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target app ravlo-measure-one >/dev/null
# shellcheck source=/dev/null
. "$build/bench/programs.sh"

work=$(mktemp -d)
peer=
cleanup() {
  if [ -n "$peer" ]; then kill "$peer" 2>/dev/null || true; wait "$peer" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=scripts/run-env.sh
. "$root/scripts/run-env.sh"
make_run_material "$work"

limit_kib=$(((256 + 32) * 1024))
status=0
printf '%-10s %12s %6s  %s\n' answer "peak RSS MiB" exit "cause in app's error"
for mode in endless gzip-bomb plain; do
  python3 "$root/bench/hostile_body_peer.py" "$work/pki/server.pem" "$work/pki/server.key" \
    "$mode" >"$work/peer" 2>"$work/peer.err" &
  peer=$!
  for _ in $(seq 600); do
    grep -q "listening on" "$work/peer" && break
    sleep 0.05
  done
  port=$(sed -n 's/listening on //p' "$work/peer")
  export_run_settings "$work" "https://127.0.0.1:$port"
  "$timer" "$work/measured" "$app" </dev/null >/dev/null 2>"$work/app.err" || true
  read -r _ _ rss code <"$work/measured"
  printf '%-10s %12.1f %6s  %s\n' "$mode" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" \
    "$code" "$(tail -1 "$work/app.err" | awk -F': ' '{ print $NF }')"
  [ "$rss" -le "$limit_kib" ] || status=1
  kill "$peer" 2>/dev/null || true
  wait "$peer" 2>/dev/null || true
  peer=
done
[ "$status" -eq 0 ] && echo "every peak within the cap + 32 MiB" || echo "a peak above the cap + 32 MiB"
exit "$status"
