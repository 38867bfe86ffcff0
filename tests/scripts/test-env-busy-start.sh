#!/usr/bin/env bash
# scripts/test-env.sh starts its X server on a busy machine: eight environments
# started at once on two processors that loops keep busy, beside twelve other X
# servers, all start, each on a display of its own, and leave the other servers'
# sockets as they were; and an X server that ends before it names a display is
# started again, and one that takes longer than a few seconds to come up is waited for.
#   test-env-busy-start.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-busy-start-XXXXXX")
[ -n "$work" ] && [ -d "$work" ] || { echo "FAIL: no scratch folder" >&2; exit 1; }

started=()  # every process this test started, ended by its own id
finish() {
  local status=$?
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf -- "$work"
  exit "$status"
}
trap finish EXIT

forget() {  # forget PID: ended and reaped, so its id may be another process's soon
  local j
  for j in "${!started[@]}"; do [ "${started[j]}" != "$1" ] || unset 'started[j]'; done
}

failures=0
check() {  # check DESCRIPTION CONDITION...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what" >&2; failures=$((failures + 1)); fi
}

# The first two processors this test may use (all it has when fewer).
cpus=()
IFS=, read -ra ranges < <(awk '/^Cpus_allowed_list/ {print $2}' /proc/self/status)
for range in "${ranges[@]}"; do
  for ((cpu = ${range%-*}; cpu <= ${range#*-} && ${#cpus[@]} < 2; cpu++)); do cpus+=("$cpu"); done
done
pinned=$(IFS=,; echo "${cpus[*]}")

# Twelve X servers that are not the environments', as other users' or runs' would be.
others=()
for i in $(seq 12); do
  exec {announced}< <(exec Xvfb -displayfd 5 -nolisten tcp 5>&1 >/dev/null 2>&1)
  started+=($!)
  read -r number <&"$announced" || true
  exec {announced}<&-
  [[ "$number" =~ ^[0-9]+$ ]] || { echo "FAIL: another X server did not start" >&2; exit 1; }
  others+=("$number")
done

# Two loops that keep the same processors busy for the whole start.
loops=()
for i in 1 2; do
  taskset -c "$pinned" bash -c 'while :; do :; done' &
  loops+=($!)
  started+=($!)
done

# Each environment says which display it got, and checks that it answers and that
# its socket is there by path too.
report='xdpyinfo >/dev/null && [ -S "/tmp/.X11-unix/X${DISPLAY#:}" ] && echo "${DISPLAY#:}" >"$0"'
envs=()
for i in $(seq 8); do
  taskset -c "$pinned" bash "$src/scripts/test-env.sh" sh -c "$report" "$work/display$i" >"$work/out$i" 2>&1 &
  envs+=($!)
  started+=($!)
done
for i in $(seq 8); do
  status=0
  wait "${envs[i - 1]}" || status=$?
  forget "${envs[i - 1]}"
  check "environment $i of 8 on cpus $pinned started and ran its command" [ "$status" -eq 0 ]
  [ "$status" -eq 0 ] || sed "s/^/  env $i: /" "$work/out$i" | grep -v 'SocketCreateListener\|server already running' >&2
done
displays=$(cat "$work"/display* 2>/dev/null | sort -n)
check "eight displays, all different: $(echo $displays)" [ "$(echo "$displays" | sort -un | wc -w)" -eq 8 ]
for number in $displays; do
  check "display :$number is none of the other servers'" bash -c '! [[ " $1 " == *" $0 "* ]]' "$number" "${others[*]}"
done
for number in "${others[@]}"; do
  check "the other server :$number keeps its socket and answers" \
    bash -c '[ -S "/tmp/.X11-unix/X$0" ] && xdpyinfo -display ":$0" >/dev/null' "$number"
done

# An X server that ends before it names a display on its first start (as one that
# lost a race would), then takes twelve seconds to come up (a wrapper in front of
# it), on processors no longer kept busy: the wait is the server's, not the machine's.
for pid in "${loops[@]}"; do kill "$pid"; wait "$pid" 2>/dev/null || true; forget "$pid"; done
mkdir "$work/slow"
printf '#!/bin/sh\n[ -e %q ] || { : >%q; exit 1; }\nsleep 12\nexec %q "$@"\n' \
  "$work/slow/tried" "$work/slow/tried" "$(command -v Xvfb)" >"$work/slow/Xvfb"
chmod +x "$work/slow/Xvfb"
status=0
PATH="$work/slow:$PATH" bash "$src/scripts/test-env.sh" xdpyinfo >"$work/slow.out" 2>&1 || status=$?
check "an X server that ended once, then took 12 s to start, is waited for" [ "$status" -eq 0 ]
[ "$status" -eq 0 ] || cat "$work/slow.out" >&2

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
