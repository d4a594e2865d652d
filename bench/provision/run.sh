#!/usr/bin/env bash
# bench/provision/run.sh: `ravlo apply` of a desired state whose users and
# one group's members come from a roster of BENCH_PROVISION_ADDRESSES
# (default 10,000) addresses, half of them existing users, against
# `ravlo users create` then `ravlo enrol` of the same roster; each run on a
# fresh ravlo-sandbox (HTTP/1.1), the two alternating. Then a second apply
# on the applied server.
#
# Goals: apply's wall time at most 1.2 times that of users create + enrol
# (medians), its peak RSS at most 48 MiB, and the second apply sending no
# POST.
#
# Settings: BENCH_BUILD (default build-bench), BENCH_PROVISION_RUNS (runs of
# each, default 3), BENCH_PROVISION_ADDRESSES (default 10000).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
runs=${BENCH_PROVISION_RUNS:-3}
addresses=${BENCH_PROVISION_ADDRESSES:-10000}
existing=$((addresses / 2))
group="Brenlo students"

cmake --preset bench -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target ravlo-cli ravlo-sandbox ravlo-measure-one >/dev/null
ravlo=$build/apps/ravlo
timer=$build/bench/ravlo-measure-one
sandbox=$build/sandbox/ravlo-sandbox

# shellcheck source=scripts/run-env.sh
. "$root/scripts/run-env.sh"
work=$(mktemp -d)
pids=()
trap run_cleanup EXIT
make_run_material "$work"

python3 -c "import sys
for i in range(1, int(sys.argv[1]) + 1): print(f'user{i:05d}@generated.example')" \
  "$addresses" >"$work/roster.txt"
cat >"$work/organisation.yaml" <<YAML
users:
  - from: roster.txt
groups:
  - name: $group
    members:
      - from: roster.txt
YAML

# start_sandbox: a fresh sandbox with the existing half; sets $url.
start_sandbox() {
  [[ ${#pids[@]} -gt 0 ]] && { kill "${pids[-1]}" 2>/dev/null || true; wait "${pids[-1]}" 2>/dev/null || true; }
  "$sandbox" --port 0 --cert "$work/pki/server.pem" --key "$work/pki/server.key" \
    --token-file "$work/token" --users "$existing" >"$work/sandbox" 2>"$work/sandbox.err" &
  pids+=($!)
  file_holds "$work/sandbox" "listening on https://" "$!" 1200 ||
    { echo "bench/provision: the sandbox did not start" >&2; exit 1; }
  url=$(sed -n 's|.*listening on \(https://[^ ]*\).*|\1|p' "$work/sandbox")
  export RAVLO_URL=$url
}

posts() {
  curl -sf --cacert "$work/pki/ca.pem" "$url/_sandbox/stats" |
    python3 -c 'import json,sys; print(sum(r["method"] == "POST" for r in json.load(sys.stdin)["log"]))'
}

# timed NAME COMMAND...: appends "NAME wall_ms cpu_ms rss_kib" to results.
timed() {
  local name=$1
  shift
  "$timer" "$work/one" "$@" >/dev/null 2>"$work/err" </dev/null || true
  read -r wall cpu rss status <"$work/one"
  if [[ $status -ne 0 ]]; then
    echo "bench/provision: $name exited $status:" >&2
    tail -n 3 "$work/err" >&2
    exit 1
  fi
  echo "$name $wall $cpu $rss" >>"$work/results"
}

echo "# bench/provision: $(nproc) x $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)," \
  "$addresses addresses, $existing existing; load average $(cut -d' ' -f1-3 /proc/loadavg)"
export RAVLO_TOKEN_FILE=$work/token SSL_CERT_FILE=$work/pki/ca.pem
unset RAVLO_TOKEN SSL_CERT_DIR HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy

second=0
for _ in $(seq "$runs"); do
  start_sandbox
  timed create "$ravlo" users create "$work/roster.txt"
  timed enrol "$ravlo" enrol --group "$group" "$work/roster.txt"
  start_sandbox
  timed apply "$ravlo" apply "$work/organisation.yaml"
  before=$(posts)
  timed again "$ravlo" apply "$work/organisation.yaml"
  second=$((second + $(posts) - before))
done

python3 - "$work/results" "$second" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    name, wall, cpu, rss = line.split()
    rows.setdefault(name, []).append((float(wall), float(cpu), int(rss)))
med = lambda name, i: statistics.median(r[i] for r in rows[name])
both = statistics.median(c[0] + e[0] for c, e in zip(rows["create"], rows["enrol"]))
print("| run | wall s | CPU s | peak RSS MiB |")
print("|---|---:|---:|---:|")
for name, label in (("create", "users create"), ("enrol", "enrol"), ("apply", "apply"), ("again", "apply again")):
    print(f"| {label} | {med(name, 0) / 1000:.2f} | {med(name, 1) / 1000:.2f} | {med(name, 2) / 1024:.1f} |")
ratio = med("apply", 0) / both
rss = max(r[2] for r in rows["apply"]) / 1024
posts = int(sys.argv[2])
print(f"\napply / (users create + enrol), wall: {ratio:.2f} (goal <= 1.2) {'met' if ratio <= 1.2 else 'MISSED'}")
print(f"apply peak RSS: {rss:.1f} MiB (goal <= 48) {'met' if rss <= 48 else 'MISSED'}")
print(f"POSTs of the second apply: {posts} (goal 0) {'met' if posts == 0 else 'MISSED'}")
PY
