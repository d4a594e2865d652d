#!/usr/bin/env bash
# byid-instructions.sh [APP_BYID...]: instructions of one run of app-byid
# (and of each program given, as the same build would be) beside its
# one-handle floor (ravlo-floor byid), counted by callgrind, which the
# machine's load does not move, and the peak RSS of a run outside it; the
# 1000-user page gzipped and uncompressed, as `make bench` serves it. Needs
# valgrind.
#
# Settings: BENCH_BUILD (build directory, default build-bench), BENCH_USERS
# (generated users, default 1500).
# shellcheck disable=SC2154 # the programs' paths come from programs.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
users=${BENCH_USERS:-1500}
command -v valgrind >/dev/null || { echo "needs valgrind (make deps)" >&2; exit 2; }
cmake --preset bench -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target app-byid ravlo-sandbox ravlo-floor ravlo-measure-one >/dev/null
# shellcheck source=/dev/null
. "$build/bench/programs.sh"
programs=("$app_byid" "$@")

# shellcheck source=scripts/run-env.sh
. "$root/scripts/run-env.sh"
work=$(mktemp -d)
pids=()
trap run_cleanup EXIT
make_run_material "$work"

# start NAME VAR [ARGS...]: a sandbox with the generated users, its URL in
# VAR. Not run in a subshell, so that pids names it and the trap ends it.
start() {
  local name=$1 var=$2
  shift 2
  "$sandbox" --port 0 --cert "$work/pki/server.pem" --key "$work/pki/server.key" \
    --token-file "$work/token" --users "$users" "$@" >"$work/$name" 2>"$work/$name.err" &
  pids+=($!)
  file_holds "$work/$name" "listening on https://" "$!" 200
  printf -v "$var" '%s' "$(sed -n 's|.*listening on \(https://[^ ]*\).*|\1|p' "$work/$name" | head -1)"
}

# instructions COMMAND...: the total that callgrind counts for one run.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$work/cg" "$@" <"$work/answer" \
    >"$work/out" 2>"$work/cg.err" || true
  grep -q "Found 1000 users" "$work/out" || { cat "$work/out" "$work/cg.err" >&2; exit 1; }
  awk '/^(summary|totals): / { n = $2 } END { print n }' "$work/cg"
  # BENCH_CALLGRIND_KEEP=PREFIX keeps each profile, for callgrind_annotate.
  if [[ -n ${BENCH_CALLGRIND_KEEP:-} ]]; then
    cp "$work/cg" "$BENCH_CALLGRIND_KEEP.$page.$(basename "$1")"
  fi
}

start gzip url
export_run_settings "$work" "$url"
echo n >"$work/answer"
curl -sS --fail --cacert "$work/pki/ca.pem" \
  -H "Authorization: Basic $(printf 'Token:%s' "$RAVLO_TOKEN" | base64 -w0)" \
  -H "Accept: application/json" "$url/admin/users?per-page=1000" >"$work/page.json"
python3 -c 'import json, sys
json.dump([{"method": "GET", "path": "/admin/users?per-page=1000",
            "body": open(sys.argv[1], encoding="utf-8").read(), "gzip": False}],
          open(sys.argv[2], "w"))' "$work/page.json" "$work/plain.json"
start plain plain --script "$work/plain.json"

# rss COMMAND...: the peak RSS in KiB of one run, outside valgrind.
rss() {
  "$timer" "$work/one" "$@" <"$work/answer" >/dev/null 2>&1 || true
  read -r _ _ kib _ <"$work/one"
  echo "$kib"
}

printf '%-12s %-40s %14s %8s %13s\n' page program instructions "/ floor" "peak RSS KiB"
for page in gzip plain; do
  if [[ $page == gzip ]]; then export RAVLO_URL=$url; else export RAVLO_URL=$plain; fi
  floor_n=$(instructions "$floor" byid)
  printf '%-12s %-40s %14d %8.2f %13d\n' "$page" "ravlo-floor byid" "$floor_n" 1 \
    "$(rss "$floor" byid)"
  for p in "${programs[@]}"; do
    n=$(instructions "$p")
    printf '%-12s %-40s %14d %8.2f %13d\n' "$page" "$(basename "$p")" "$n" \
      "$(awk -v a="$n" -v b="$floor_n" 'BEGIN { print a / b }')" "$(rss "$p")"
  done
done
