#!/usr/bin/env bash
# bench/helper-start.sh [HELPER] — how long the recorder helper is deaf to a stop
# after exec: the time from its exec to the moment it holds SIGINT (bit 2 of
# SigBlk in /proc/PID/status), for a "record" run started as a script's
# background job (SIGINT inherited as ignored). Prints the median, the
# smallest and the largest of 20 runs in milliseconds. Run it inside
# scripts/test-env.sh (a record run needs the X display). Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
helper=${1:-src/bin/brimlark-recorder}
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-start-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

held() {  # true once PID has SIGINT blocked; builtins only, so the poll costs no fork
  local key value
  while IFS=$': \t' read -r key value; do
    [[ $key == SigBlk ]] && (( 0x$value & 2 )) && return 0
  done < "/proc/$1/status" 2>/dev/null
  return 1
}

samples=()
for run in $(seq 20); do
  # A background job of a non-interactive shell inherits SIGINT ignored.
  "$helper" record --output "$work/r$run.mp4" --width 64 --height 64 > /dev/null 2>&1 &
  pid=$!
  start=$EPOCHREALTIME
  # Wait for the exec first, so the time counts from the helper's own start.
  until [[ /proc/$pid/exe -ef $helper ]]; do :; done
  start=$EPOCHREALTIME
  until held "$pid"; do :; done
  end=$EPOCHREALTIME
  kill -INT "$pid"; wait "$pid" || true
  samples+=("$(( (${end/./} - ${start/./}) ))")  # microseconds
done
printf '%s\n' "${samples[@]}" | sort -n | awk '{ v[NR] = $1 } END {
  printf "exec to SIGINT held: median %.2f ms, min %.2f ms, max %.2f ms (%d runs)\n", v[int((NR + 1) / 2)] / 1000, v[1] / 1000, v[NR] / 1000, NR }'
