# ravlo-run.sh: what the benchmarks of `ravlo` against one stand-in server
# share; sourced after `root` is set.
#   ravlo_run_setup          builds ravlo, the sandbox and the timer (Release,
#                            in BENCH_BUILD, default build-bench), sets
#                            $ravlo, $sandbox and $timer, and a work
#                            directory $work with the run's material,
#                            removed at exit with the processes in $pids
#   ravlo_run_sandbox ARGS   starts the sandbox with ARGS and exports the
#                            programs' settings for it
# shellcheck shell=bash disable=SC2154,SC2034 # the paths are set for the scripts that source this

ravlo_run_setup() {
  build=${BENCH_BUILD:-$root/build-bench}
  cmake --preset bench -S "$root" -B "$build" >/dev/null
  cmake --build "$build" --target ravlo-cli ravlo-sandbox ravlo-measure-one >/dev/null
  # shellcheck source=/dev/null
  . "$build/bench/programs.sh"
  ravlo=$build/apps/ravlo
  # shellcheck source=scripts/run-env.sh
  . "$root/scripts/run-env.sh"
  work=$(mktemp -d)
  pids=()
  trap run_cleanup EXIT
  make_run_material "$work"
}

ravlo_run_sandbox() {
  "$sandbox" --port 0 --cert "$work/pki/server.pem" --key "$work/pki/server.key" \
    --token-file "$work/token" "$@" >"$work/sandbox" 2>"$work/sandbox.err" &
  pids+=($!)
  file_holds "$work/sandbox" "listening on https://" "$!" 600
  export_run_settings "$work" "$(sed -n 's|.*listening on \(https://[^ ]*\).*|\1|p' "$work/sandbox" | head -1)"
}
