#!/usr/bin/env bash
# bench/enrol/run.sh: `ravlo enrol` of a roster of known users against
# ravlo-sandbox, straight (HTTP/1.1) and through nghttpx (HTTP/2), with
# --jobs 16 and 64 (and 256 over HTTP/2), beside ravlo-enrol-floor (the
# same requests on one curl multi handle, the same concurrency). Then the peak RSS of a run with a
# roster ten times as large.
#
# Per program and setting, the median of the runs: enrolments per second,
# CPU per enrolment, peak RSS, and the TCP connections it opened (counted by
# the sandbox over HTTP/1.1, from nghttpx's access log over HTTP/2).
#
# Settings: BENCH_BUILD (default build-bench), BENCH_ENROL_RUNS (runs per
# program and setting, default 5), BENCH_ENROL_ADDRESSES (default 10000),
# BENCH_ENROL_LARGE (the roster of the RSS run, default 100000; 0 skips it),
# BENCH_ENROL_JOBS (the --jobs settings over HTTP/1.1, default "16 64"),
# BENCH_ENROL_H2_JOBS (over HTTP/2, default "16 64 256").
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
runs=${BENCH_ENROL_RUNS:-5}
addresses=${BENCH_ENROL_ADDRESSES:-10000}
large=${BENCH_ENROL_LARGE:-100000}
h1_jobs=${BENCH_ENROL_JOBS:-16 64}
h2_jobs=${BENCH_ENROL_H2_JOBS:-16 64 256}
group="Brenlo students"

cmake --preset bench -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target ravlo-cli ravlo-sandbox ravlo-enrol-floor ravlo-measure-one >/dev/null
ravlo=$build/apps/ravlo
floor=$build/bench/enrol/ravlo-enrol-floor
timer=$build/bench/ravlo-measure-one
sandbox=$build/sandbox/ravlo-sandbox

# shellcheck source=scripts/run-env.sh
. "$root/scripts/run-env.sh"
work=$(mktemp -d)
pids=()
trap run_cleanup EXIT

# wait_for FILE TEXT PID: until FILE holds TEXT, as long as PID lives (60 s at most).
wait_for() {
  file_holds "$1" "$2" "$3" 1200 && return 0
  echo "bench/enrol: no \"$2\" from process $3" >&2
  exit 1
}

make_run_material "$work"

# start_sandbox USERS: a sandbox with that many generated users; sets $url.
start_sandbox() {
  "$sandbox" --port 0 --cert "$work/pki/server.pem" --key "$work/pki/server.key" \
    --token-file "$work/token" --users "$1" >"$work/sandbox.$1" 2>"$work/sandbox.$1.err" &
  pids+=($!)
  wait_for "$work/sandbox.$1" "listening on https://" "$!"
  url=$(sed -n 's|.*listening on \(https://[^ ]*\).*|\1|p' "$work/sandbox.$1")
}

# start_front: nghttpx in front of the sandbox at $url; sets $h2_url.
start_front() {
  rm -f "$work/h2.err" "$work/h2.log"
  # shellcheck disable=SC2016 # the access-log format is nghttpx's
  "$root/bench/nghttpx-front.py" "$work/h2.port" --single-process --workers=1 --no-ocsp \
    "--backend=127.0.0.1,${url##*:};;tls;sni=localhost" --cacert="$work/pki/ca.pem" \
    --backend-connections-per-host=64 \
    --errorlog-file="$work/h2.err" --accesslog-file="$work/h2.log" \
    '--accesslog-format=$remote_port $alpn' \
    "$work/pki/server.key" "$work/pki/server.pem" >/dev/null 2>&1 &
  pids+=($!)
  wait_for "$work/h2.err" "Listening on" "$!"
  h2_url=https://127.0.0.1:$(cat "$work/h2.port")
}

sandbox_connections() {
  curl -sf --cacert "$work/pki/ca.pem" "$url/_sandbox/stats" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["connections"])'
}

roster() {
  python3 -c "import sys
for i in range(1, int(sys.argv[1]) + 1): print(f'user{i:05d}@generated.example')" "$1" >"$2"
}

# measure NAME PROTOCOL JOBS ROSTER COMMAND...: one run; appends
# "NAME PROTOCOL JOBS wall_ms cpu_ms rss_kib connections" to $work/results.
measure() {
  local name=$1 protocol=$2 jobs=$3 list=$4 before lines=0 connections
  shift 4
  if [[ $protocol == http/1.1 ]]; then
    before=$(sandbox_connections)
  else
    lines=$(wc -l <"$work/h2.log" 2>/dev/null || echo 0)
  fi
  "$timer" "$work/one" "$@" >"$work/out" 2>"$work/err" </dev/null || true
  read -r wall cpu rss status <"$work/one"
  if [[ $status -ne 0 ]]; then
    echo "bench/enrol: $name ($protocol, --jobs $jobs) exited $status:" >&2
    tail -n 3 "$work/out" "$work/err" >&2
    exit 1
  fi
  if [[ $protocol == http/1.1 ]]; then
    connections=$(($(sandbox_connections) - before))
  else
    connections=$(tail -n +"$((lines + 1))" "$work/h2.log" | awk '{print $1}' | sort -u | wc -l)
  fi
  echo "$name $protocol $jobs $wall $cpu $rss $connections $(wc -l <"$list")" >>"$work/results"
}

echo "# bench/enrol: $(nproc) x $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)," \
  "Linux $(uname -r), $(curl --version | head -1 | cut -d' ' -f1-2); load average $(cut -d' ' -f1-3 /proc/loadavg)"

roster "$addresses" "$work/roster.txt"
start_sandbox "$addresses"
start_front
token=$(<"$work/token")
export RAVLO_TOKEN=$token SSL_CERT_FILE=$work/pki/ca.pem
unset SSL_CERT_DIR HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy
# The first run enrols everyone; the timed runs enrol them again, which the
# join allows, so every run makes the same requests.
RAVLO_URL=$url "$ravlo" enrol --group "$group" "$work/roster.txt" >/dev/null

for protocol in http/1.1 h2; do
  jobs_list=$h1_jobs
  [[ $protocol == h2 ]] && jobs_list=$h2_jobs
  for jobs in $jobs_list; do
    for _ in $(seq "$runs"); do
      if [[ $protocol == http/1.1 ]]; then export RAVLO_URL=$url; else export RAVLO_URL=$h2_url; fi
      measure floor "$protocol" "$jobs" "$work/roster.txt" "$floor" "$group" "$jobs" "$work/roster.txt"
      measure ravlo "$protocol" "$jobs" "$work/roster.txt" "$ravlo" enrol --group "$group" --jobs "$jobs" "$work/roster.txt"
    done
  done
done

if [[ $large -gt 0 ]]; then
  roster "$large" "$work/large.txt"
  start_sandbox "$large"
  start_front
  for protocol in http/1.1 h2; do
    if [[ $protocol == http/1.1 ]]; then export RAVLO_URL=$url; else export RAVLO_URL=$h2_url; fi
    for jobs in 16 64; do
      measure "ravlo-large" "$protocol" "$jobs" "$work/large.txt" "$ravlo" enrol --group "$group" --jobs "$jobs" "$work/large.txt"
    done
  done
fi

python3 - "$work/results" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    name, proto, jobs, wall, cpu, rss, conns, n = line.split()
    rows.setdefault((proto, int(jobs), name), []).append(
        (float(wall), float(cpu), int(rss), int(conns), int(n)))
print("| protocol | --jobs | program | addresses | enrolments/s | wall s | wall / floor | CPU µs per enrolment | peak RSS MiB | connections |")
print("|---|---:|---|---:|---:|---:|---:|---:|---:|---:|")
for (proto, jobs, name), runs in sorted(rows.items(), key=lambda kv: (kv[0][0] != "http/1.1", kv[0][1], kv[0][2] != "floor", kv[0][2])):
    wall = statistics.median(r[0] for r in runs)
    cpu = statistics.median(r[1] for r in runs)
    rss = statistics.median(r[2] for r in runs) / 1024
    conns = statistics.median(r[3] for r in runs)
    n = runs[0][4]
    ref = rows.get((proto, jobs, "floor"))
    ratio = f"{wall / statistics.median(r[0] for r in ref):.2f}" if ref and name != "ravlo-large" else ""
    print(f"| {proto} | {jobs} | {name} | {n} | {n / wall * 1000:.0f} | {wall / 1000:.2f} | {ratio} | "
          f"{cpu * 1000 / n:.0f} | {rss:.1f} | {conns:g} |")
PY
