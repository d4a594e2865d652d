#!/usr/bin/env bash
# budget-rss.sh: peak memory of `ravlo enrol` when every join is answered
# with 1 GiB of zeros as a ~1 MB gzip body (bench/bomb_join_peer.py), at
# --jobs 16 and 256, straight over HTTP/1.1 and through nghttpx over HTTP/2.
# Every answer in flight shares the client's budget of 256 MiB, so each
# join fails on its own, naming the budget, whatever the concurrency. The
# goal is a peak RSS of at most 300 MiB in every run; the peak is the
# child's own, from getrusage (bench/measure_one.c).
#
# Settings: BENCH_BUILD (build directory, default build-bench),
# BENCH_BOMB_ADDRESSES (roster length, default twice --jobs).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
cmake --preset bench -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target ravlo-cli ravlo-measure-one >/dev/null
ravlo=$build/apps/ravlo
timer=$build/bench/ravlo-measure-one

# shellcheck source=scripts/run-env.sh
. "$root/scripts/run-env.sh"
work=$(mktemp -d)
pids=()
trap run_cleanup EXIT
make_run_material "$work"

python3 "$root/bench/bomb_join_peer.py" "$work/pki/server.pem" "$work/pki/server.key" \
  >"$work/peer" 2>"$work/peer.err" &
pids+=($!)
file_holds "$work/peer" "listening on" "$!" 1200 || {
  echo "budget-rss: the peer did not start" >&2
  cat "$work/peer.err" >&2
  exit 1
}
url=https://127.0.0.1:$(sed -n 's/listening on //p' "$work/peer")

# shellcheck disable=SC2016 # the access-log format is nghttpx's
"$root/bench/nghttpx-front.py" "$work/h2.port" --single-process --workers=1 --no-ocsp \
  "--backend=127.0.0.1,${url##*:};;tls;sni=localhost" --cacert="$work/pki/ca.pem" \
  --backend-connections-per-host=256 \
  --errorlog-file="$work/h2.err" --accesslog-file="$work/h2.log" \
  '--accesslog-format=$alpn' "$work/pki/server.key" "$work/pki/server.pem" >/dev/null 2>&1 &
pids+=($!)
file_holds "$work/h2.err" "Listening on" "$!" 1200 || {
  echo "budget-rss: nghttpx did not start" >&2
  exit 1
}
h2_url=https://127.0.0.1:$(cat "$work/h2.port")

RAVLO_TOKEN=$(<"$work/token")
export RAVLO_TOKEN SSL_CERT_FILE=$work/pki/ca.pem
unset SSL_CERT_DIR HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy

limit_kib=$((300 * 1024))
status=0
echo "# budget-rss: $(nproc) x $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1);" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-6s %-9s %7s %9s %12s %8s  %s\n' goal protocol --jobs addresses "peak RSS MiB" "wall s" \
  "joins refused for their size: the budget, the cap"
for protocol in ${BENCH_BOMB_PROTOCOLS:-http/1.1 h2}; do
  if [[ $protocol == http/1.1 ]]; then export RAVLO_URL=$url; else export RAVLO_URL=$h2_url; fi
  for jobs in ${BENCH_BOMB_JOBS:-16 256}; do
    n=${BENCH_BOMB_ADDRESSES:-$((jobs * 2))}
    python3 -c "import sys
for i in range(int(sys.argv[1])): print(f'bomb{i:05d}@generated.example')" "$n" >"$work/roster"
    "$timer" "$work/one" "$ravlo" enrol --group "Brenlo students" --jobs "$jobs" \
      -o json "$work/roster" >"$work/out" 2>"$work/err" </dev/null || true
    read -r wall _ rss code <"$work/one"
    # An answer alone in flight may have the whole budget, and then meets
    # the cap of one answer (the same 256 MiB) first.
    budget=$(grep -c "budget of 268435456 bytes for answers in flight" "$work/out" || true)
    cap=$(grep -c "response body larger than 268435456 bytes" "$work/out" || true)
    goal=met
    [[ $rss -le $limit_kib ]] || goal=MISSED
    printf '%-6s %-9s %7s %9s %12.1f %8.2f  %s\n' "$goal" "$protocol" "$jobs" "$n" \
      "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" \
      "$(awk -v m="$wall" 'BEGIN { print m / 1000 }')" "$budget + $cap of $n (exit $code)"
    if [[ $((budget + cap)) -ne $n ]]; then
      echo "budget-rss: a join was not refused for its size:" >&2
      grep -v -e "budget of 268435456" -e "larger than 268435456" "$work/out" | head -3 >&2
      status=1
    fi
  done
done
echo "goal: a peak RSS of at most 300 MiB in every run"
exit "$status"
