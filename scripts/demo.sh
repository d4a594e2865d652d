#!/usr/bin/env bash
# demo.sh BUILD_DIR PROGRAM: runs PROGRAM (app or app-byid) twice against a
# ravlo-sandbox on a free loopback port, with throwaway TLS material, keys
# and token made for this run, the operator's answer being "Y". The second
# run of app finds the authentication system that the first one created.
# After each run, the requests the server received: method, path and query,
# status, one line each, from its request log. Everything made here is
# removed at the end, and the server is stopped, also when a step fails or
# the script is interrupted.
set -euo pipefail

usage() { echo "usage: $0 BUILD_DIR app|app-byid" >&2; exit 2; }
[[ $# -eq 2 ]] || usage
build=$1
program=$2
case $program in app | app-byid) ;; *) usage ;; esac
here=$(cd "$(dirname "$0")" && pwd)
server_bin=$build/sandbox/ravlo-sandbox
program_bin=$build/apps/$program
for f in "$server_bin" "$program_bin"; do
  [[ -x $f ]] || { echo "$0: $f is not built" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ravlo-demo.XXXXXX")
server_pid=
program_pid=
stop_server() {
  if [[ -n $server_pid ]]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}
cleanup() {
  local status=$?
  if [[ -n $program_pid ]]; then
    kill -KILL "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  stop_server
  exec 3<&- 2>/dev/null || true
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# shellcheck source=scripts/run-env.sh
. "$here/run-env.sh"
make_run_material "$work"

# The server says "listening on https://127.0.0.1:PORT" once it accepts
# connections; reading that line through a pipe is the readiness check.
mkfifo "$work/ready"
"$server_bin" --address 127.0.0.1 --port 0 --token-file "$work/token" --log \
  --cert "$work/pki/server.pem" --key "$work/pki/server.key" \
  >"$work/ready" 2>"$work/sandbox.log" </dev/null &
server_pid=$!
exec 3<"$work/ready"
if ! read -r -t 20 -u 3 line || [[ $line != "listening on "* ]]; then
  echo "$0: the sandbox did not start:" >&2
  cat "$work/sandbox.log" >&2
  exit 1
fi
url=${line#listening on }
echo "== ravlo-sandbox at $url (demo user student@brenlo.example)"

# Starts the program in the background with its settings in the environment
# only (never on a command line) and "Y" as its input. In the background, so
# that a signal to this script is acted on at once (bash runs traps only
# between foreground commands); the subshell execs, so $! is the program.
start_program() {
  (
    export_run_settings "$work" "$url"
    exec "$program_bin"
  ) <<<"Y" &
  program_pid=$!
}

# The server writes a request's log line before it answers, so once a
# program has exited, every request it sent is in the log.
logged=0
show_received() {
  local lines
  lines=$(grep -E '^ravlo-sandbox: [A-Z]+ ' "$work/sandbox.log" || true)
  echo "== the server received:"
  if [[ -n $lines ]]; then
    tail -n "+$((logged + 1))" <<<"$lines" | sed -E 's/^ravlo-sandbox: (.*) -> ([0-9]+)$/   \1 \2/'
    logged=$(wc -l <<<"$lines")
  fi
}

status=0
for run in first second; do
  echo "== $program, $run run (answer: Y)"
  rc=0
  start_program
  wait "$program_pid" || rc=$?
  program_pid=
  echo "== exit status $rc"
  show_received
  [[ $rc -eq 0 ]] || status=1
done

# ravlo enrols a small roster in the student group: two users the server
# knows, one it does not and a line that is no address, so its exit status
# is 1 (not every address enrolled).
printf '%s\n' '# the demo class' student@brenlo.example Teacher@Brenlo.example \
  unknown@brenlo.example 'not an address' >"$work/roster.txt"
echo '== ravlo enrol --group "Brenlo students" roster.txt (one unknown, one invalid)'
rc=0
(
  export_run_settings "$work" "$url"
  exec "$build/apps/ravlo" enrol --group "Brenlo students" "$work/roster.txt"
) </dev/null &
program_pid=$!
wait "$program_pid" || rc=$?
program_pid=
echo "== exit status $rc"
show_received
[[ $rc -eq 1 ]] || status=1

stop_server
echo "== $(tail -n 1 "$work/sandbox.log")"
exit "$status"
