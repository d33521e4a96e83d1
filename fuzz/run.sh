#!/usr/bin/env bash
# Runs every fuzz target of a -DQUILLET_FUZZ=ON build for a bounded time.
#
#   fuzz/run.sh BUILD SECONDS [TARGET...]
#
# Each target starts from its seeds plus the corpus it grew in earlier runs
# (BUILD/fuzz/corpus/<name>, kept between runs) and its kept crashes. A crash
# stops that target, leaves the input in BUILD/fuzz/crashes/<name>/ and makes
# the run fail; keep it under the target's regressions folder so every build
# replays it. FUZZ_JOBS targets run at once (default 2); FUZZ_RUNS, when
# set, ends each target after that many executions (or SECONDS, whichever
# comes first).
set -uo pipefail
build=${1:?usage: fuzz/run.sh BUILD SECONDS [TARGET...]}
seconds=${2:?usage: fuzz/run.sh BUILD SECONDS [TARGET...]}
shift 2
list=$build/fuzz/targets.txt
[ -s "$list" ] || { echo "no fuzz targets in $build (configure it with -DQUILLET_FUZZ=ON)"; exit 1; }
jobs=${FUZZ_JOBS:-2}
runs=()
[ -n "${FUZZ_RUNS:-}" ] && runs=(-runs="$FUZZ_RUNS")
export TZ=Europe/Berlin
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local name=$1 seeds=$2 regressions=$3
  local corpus=$build/fuzz/corpus/$name crashes=$build/fuzz/crashes/$name home=$build/fuzz/home/$name
  mkdir -p "$corpus" "$crashes" "$home"
  # Nothing a target touches may reach the real home folder.
  local dirs=("$corpus" "$seeds")
  [ -d "$regressions" ] && dirs+=("$regressions")
  local log=$build/fuzz/$name.log
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_STATE_HOME=$home/.local/state \
  QUILLET_WINDIR=$home/windows QUILLET_DRIVE_C=$home/drive_c QUILLET_GROUPWISE_STORE=$home/groupwise.db \
    "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      "${runs[@]}" -artifact_prefix="$crashes/" "${dirs[@]}" >"$log" 2>&1
  local rc=$?
  local executed
  executed=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  if [ $rc -eq 0 ]; then
    printf '%-22s ok     %12s executions\n' "$name" "${executed:-?}"
  else
    printf '%-22s FAILED (see %s; input kept in %s)\n' "$name" "$log" "$crashes"
    grep -m1 -E 'ERROR: |runtime error|deadly signal' "$log"
  fi
  return $rc
}

failed=0
pids=()
while read -r name seeds regressions; do
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then continue; fi
  run_one "$name" "$seeds" "$regressions" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done <"$list"
for p in "${pids[@]}"; do wait "$p" || failed=1; done
exit $failed
