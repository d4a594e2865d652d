#!/usr/bin/env bash
# demo.sh BUILD_DIR PROGRAM: runs PROGRAM (app or app-byid) twice against a
# ravlo-sandbox on a free loopback port, with throwaway TLS material, keys
# and token made for this run, the operator's answer being "Y". The second
# run of app finds the authentication system that the first one created.
# Everything made here is removed at the end, and the server is stopped,
# also when a step fails or the script is interrupted.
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

"$here/make-pki.sh" "$work/pki"
"$here/make-keys.sh" "$work/keys"
# 20 random bytes are exactly 32 base32 characters (A-Z, 2-7), no padding.
token=$(openssl rand 20 | base32)

# The server says "listening on https://127.0.0.1:PORT" once it accepts
# connections; reading that line through a pipe is the readiness check.
mkfifo "$work/ready"
RAVLO_SANDBOX_TOKEN=$token "$server_bin" --address 127.0.0.1 --port 0 \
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
# only (never on a command line) and "Y" as its input; SSL_CERT_DIR is unset
# so that the run's own CA is the only one trusted. In the background, so
# that a signal to this script is acted on at once (bash runs traps only
# between foreground commands); the subshell execs, so $! is the program.
start_program() {
  (
    unset SSL_CERT_DIR HTTPS_PROXY https_proxy NO_PROXY no_proxy
    export RAVLO_URL=$url
    export RAVLO_TOKEN=$token
    export RAVLO_USER_EMAIL=student@brenlo.example
    export RAVLO_SSO_URL=https://127.0.0.1:8282
    export RAVLO_ORG_DOMAIN=.brenlo.example
    export RAVLO_INTERNAL_PRIVATE_KEY_FILE=$work/keys/internal-private.pem
    export RAVLO_INTERNAL_PUBLIC_KEY_FILE=$work/keys/internal-public.pem
    export RAVLO_EXTERNAL_PUBLIC_KEY_FILE=$work/keys/external-public.pem
    export SSL_CERT_FILE=$work/pki/ca.pem
    exec "$program_bin"
  ) <<<"Y" &
  program_pid=$!
}

status=0
for run in first second; do
  echo "== $program, $run run (answer: Y)"
  rc=0
  start_program
  wait "$program_pid" || rc=$?
  program_pid=
  echo "== exit status $rc"
  [[ $rc -eq 0 ]] || status=1
done

stop_server
echo "== $(tail -n 1 "$work/sandbox.log")"
exit "$status"
