#!/usr/bin/env bash
# run-bench.sh: `make bench`. Builds with optimisation, starts ravlo-sandbox on
# loopback and measures app, app-byid, the floor and two operator-style peers
# side by side (bench/measure.py), first over HTTP/1.1 straight to the
# sandbox, then over HTTP/2 through nghttpx in front of it; then both
# programs and their floors with the 1000-user page sent uncompressed (a
# second sandbox whose script serves the page as the first one wrote it); and
# the throughput of one client shared by 1, 4 and 16 threads against libcurl
# floors on each protocol, and of one ravlo::Loop on one thread against the
# multi floor over HTTP/2 (bench/throughput.py).
#
# Scenario, the same for every program in every run: the sandbox's demo
# records plus generated users (so app-byid's first page is full), the
# authentication system "Brenlo SSO" created once before the runs, and "n"
# on standard input. So app finds its system by name, app-byid's lookup of
# "fe" is answered and nothing is ever created: each run of a program makes
# the same requests as the one before.
#
# Settings: BENCH_BUILD (build directory, default build-bench), BENCH_RUNS
# (runs per program and pass, default 30), BENCH_USERS (generated users,
# default 1500), BENCH_SECONDS (length of a throughput run, default 10),
# BENCH_PAIRS (throughput pairs per thread count, default 3). The throughput
# runs end with instruction counts per call under callgrind (one thread).
# shellcheck disable=SC2154 # the programs' paths come from programs.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
runs=${BENCH_RUNS:-30}
users=${BENCH_USERS:-1500}
seconds=${BENCH_SECONDS:-10}
pairs=${BENCH_PAIRS:-3}

cmake --preset bench -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target app app-byid ravlo-sandbox ravlo-floor ravlo-measure-one \
  ravlo-bench-throughput ravlo-floor-throughput >/dev/null
# app, app_byid, sandbox, floor and timer: where the build put them.
# shellcheck source=/dev/null
. "$build/bench/programs.sh"

# shellcheck source=scripts/run-env.sh
. "$root/scripts/run-env.sh"
work=$(mktemp -d)
pids=()
trap run_cleanup EXIT

# wait_for FILE TEXT PID: until FILE holds TEXT, as long as PID lives (10 s at most).
wait_for() {
  file_holds "$1" "$2" "$3" 200 && return 0
  echo "run-bench: no \"$2\" from process $3:" >&2
  cat "$1" "$1.err" 2>/dev/null >&2 || true
  exit 1
}

make_run_material "$work"

"$sandbox" --port 0 --cert "$work/pki/server.pem" --key "$work/pki/server.key" \
  --token-file "$work/token" --users "$users" >"$work/sandbox" 2>"$work/sandbox.err" &
pids+=($!)
wait_for "$work/sandbox" "listening on https://" "$!"
url=$(sed -n 's|.*listening on \(https://[^ ]*\).*|\1|p' "$work/sandbox" | head -1)

export_run_settings "$work" "$url"
# The peers trust only the run's CA too, each through the variable it reads.
export CURL_CA_BUNDLE=$work/pki/ca.pem REQUESTS_CA_BUNDLE=$work/pki/ca.pem
unset NIX_SSL_CERT_FILE HTTP_PROXY http_proxy

peers=$root/bench/peers
echo Y | "$peers/run.sh" >/dev/null
if ! grep -q '^Authentication System ID: "brenlo"$' <<<"$(echo n | "$peers/run.sh")"; then
  echo "run-bench: the authentication system was not created" >&2
  exit 1
fi
echo n >"$work/answer"

echo "# make bench: $(nproc) x $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)," \
  "Debian $(cat /etc/debian_version), Linux $(uname -r), $(curl --version | head -1 | cut -d' ' -f1-2,4-5);" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"

measure=("$root/bench/measure.py" --timer "$timer" --runs "$runs" --stdin "$work/answer"
  --ref app-byid=floor-byid --check app --check app-byid
  --wall-limit app=1.1 --wall-limit app-byid=1.15 --rss-limit app-byid=15
  --expect 'app=Authentication System ID: "brenlo"' --expect "app-byid=Found 1000 users")
"${measure[@]}" --title "HTTP/1.1, straight to ravlo-sandbox" --sandbox "$url/_sandbox/stats" \
  "floor=$floor" "floor-byid=$floor byid" "app=$app" \
  "app-byid=$app_byid" "bash+curl+jq=$peers/run.sh" \
  "python-requests=/usr/bin/python3 $peers/run.py"

rate=("$root/bench/throughput.py" --client "$throughput" --floor "$throughput_floor" --instructions
  --seconds "$seconds" --pairs "$pairs" --threads "1,4,16")
"${rate[@]}" --mode easy --sandbox "$url/_sandbox/stats" \
  --title "Throughput over HTTP/1.1: FindUser from one shared client against one easy handle per thread"

# The 1000-user page uncompressed: a second sandbox with the same records
# answers the page's request from a script, with the body the first one
# sends when not asked for gzip (its keys in the server's order).
curl -sS --fail -H "Authorization: Basic $(printf 'Token:%s' "$RAVLO_TOKEN" | base64 -w0)" \
  -H "Accept: application/json" "$url/admin/users?per-page=1000" >"$work/page.json"
python3 -c 'import json, sys
page = open(sys.argv[1], encoding="utf-8").read()
json.dump([{"method": "GET", "path": "/admin/users?per-page=1000", "body": page,
            "gzip": False}], open(sys.argv[2], "w"))' "$work/page.json" "$work/plain.json"
"$sandbox" --port 0 --cert "$work/pki/server.pem" --key "$work/pki/server.key" \
  --token-file "$work/token" --users "$users" --script "$work/plain.json" \
  >"$work/sandbox2" 2>"$work/sandbox2.err" &
pids+=($!)
wait_for "$work/sandbox2" "listening on https://" "$!"
plain=$(sed -n 's|.*listening on \(https://[^ ]*\).*|\1|p' "$work/sandbox2" | head -1)
RAVLO_URL=$plain
echo Y | "$peers/run.sh" >/dev/null
"${measure[@]}" --title "HTTP/1.1, the 1000-user page uncompressed ($(wc -c <"$work/page.json") bytes)" \
  --sandbox "$plain/_sandbox/stats" \
  "floor=$floor" "floor-byid=$floor byid" "app=$app" "app-byid=$app_byid"
RAVLO_URL=$url

# HTTP/2: nghttpx terminates TLS and h2 for the programs and forwards to the
# sandbox, so the programs' connections and handshakes are counted in its
# access log (one line per request with the client's port).
# shellcheck disable=SC2016 # the access-log format is nghttpx's, not ours
"$root/bench/nghttpx-front.py" "$work/h2.port" --single-process --workers=1 --no-ocsp \
  "--backend=127.0.0.1,${url##*:};;tls;sni=localhost" --cacert="$work/pki/ca.pem" \
  --errorlog-file="$work/h2.err" --accesslog-file="$work/h2.log" --accesslog-write-early \
  '--accesslog-format=$remote_port $alpn $method $path $status' \
  "$work/pki/server.key" "$work/pki/server.pem" >/dev/null 2>&1 &
pids+=($!)
wait_for "$work/h2.err" "Listening on" "$!"
RAVLO_URL=https://127.0.0.1:$(cat "$work/h2.port")
"${measure[@]}" --title "HTTP/2, through nghttpx in front of ravlo-sandbox" \
  --nghttpx-log "$work/h2.log" \
  "floor=$floor" "floor-byid=$floor byid" "app=$app" \
  "app-byid=$app_byid"

"${rate[@]}" --mode easy2 --nghttpx-log "$work/h2.log" \
  --title "Throughput over HTTP/2 through nghttpx: FindUser from one shared client against one easy handle per thread"
"${rate[@]}" --client-mode loop --mode multi --nghttpx-log "$work/h2.log" --threads "16,64" \
  --min-ratio 0.95 --max-cpu 1.1 --one-connection-at 16,64 \
  --title "Throughput over HTTP/2 through nghttpx: FindUser on one ravlo::Loop against a curl multi handle, as many calls in flight"
