# run-env.sh: sourced by the demo and the benchmark, which both run the
# programs against a sandbox made for the run.
#
#   make_run_material DIR    TLS material (DIR/pki), a key pair (DIR/keys) and
#                            an API token (DIR/token, readable by us only)
#   export_run_settings DIR URL
#                            the programs' eight settings for the server at
#                            URL, the token read from DIR/token; the run's CA
#                            is the only one trusted and no proxy is used
#   run_cleanup              an EXIT trap: ends the processes in the array
#                            pids, waits for them and removes the directory
#                            $work
#   file_holds FILE TEXT PID TRIES
#                            waits until FILE holds TEXT, as long as PID
#                            lives, checking TRIES times 50 ms apart; fails
#                            if it never does
#
# The token and the keys only ever travel in files and the environment,
# never on a command line.

run_env_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# shellcheck disable=SC2154 # pids and work are the sourcing script's
run_cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}

file_holds() {
  for _ in $(seq "$4"); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    kill -0 "$3" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

make_run_material() {
  "$run_env_scripts/make-pki.sh" "$1/pki"
  "$run_env_scripts/make-keys.sh" "$1/keys"
  # 20 random bytes are exactly 32 base32 characters (A-Z, 2-7), no padding.
  (umask 077 && openssl rand 20 | base32 | tr -d '\n' >"$1/token")
}

export_run_settings() {
  local dir=$1
  RAVLO_TOKEN=$(<"$dir/token")
  export RAVLO_TOKEN RAVLO_URL=$2 RAVLO_USER_EMAIL=student@brenlo.example \
    RAVLO_SSO_URL=https://127.0.0.1:8282 RAVLO_ORG_DOMAIN=.brenlo.example \
    RAVLO_INTERNAL_PRIVATE_KEY_FILE=$dir/keys/internal-private.pem \
    RAVLO_INTERNAL_PUBLIC_KEY_FILE=$dir/keys/internal-public.pem \
    RAVLO_EXTERNAL_PUBLIC_KEY_FILE=$dir/keys/external-public.pem \
    SSL_CERT_FILE=$dir/pki/ca.pem
  unset SSL_CERT_DIR HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy
}
