#!/usr/bin/env bash
# bench/window-picker.sh [--cores 0,1] [--runs 3] [WINDOWS] — the window picker's thumbnails
# against ffmpeg's x11grab: WINDOWS (default 20) windows of 1280x800 of another process
# (shell-demo pattern-windows, unpinned: it serves both sides the same way). Ours: the whole
# bench_window_picker process (start, the picker presented, its last thumbnail shown); theirs:
# `ffmpeg -f x11grab -window_id ID -frames:v 1 -vf scale=480:-2` for the same windows one after
# another, in one shell. Both sides pinned to the same cores and alternated (bench/lib/compare.py):
# the line "ours/theirs CPU x · wall y · memory z", then ours' in-process time from present to last
# thumbnail. Goal: wall at most 0.5. Runs itself inside scripts/test-env.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${BRIMLARK_TEST_ENV:-}" ]; then
  exec "$here/scripts/test-env.sh" "$0" "$@"
fi
source "$here/bench/lib/compare.sh" "$@"
set -- "${BENCH_ARGS[@]}"
count=${1:-20}
build=${BUILD_DIR:-$here/build}
demo=$build/tools/shell-demo
bench=$build/bench/bench_window_picker
for program in "$demo" "$bench"; do
  [ -x "$program" ] || { echo "build first: $program is missing" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-bench-XXXXXX")

"$demo" pattern-windows "$count" --size 1280x800 >/dev/null 2>&1 &
fixture=$!
cleanup() { kill "$fixture" 2>/dev/null || true; wait "$fixture" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
sleep 3   # mapped and painted

# The windows the picker lists, asked once outside the timing, for ffmpeg to grab the same ones.
"$bench" >"$work/probe.out" 2>"$work/probe.err" || { echo "picker failed:" >&2; tail -5 "$work/probe.err" >&2; exit 1; }
mapfile -t ids < <(sed -n 's/^window //p' "$work/probe.out")
[ ${#ids[@]} -gt 0 ] || { echo "the picker listed no windows" >&2; exit 1; }

echo "${#ids[@]} windows of 1280x800, cores $(bench_cores_text)"
compare --label "picker thumbnails against ffmpeg x11grab per window (goal: wall <= 0.50)" --keep "$work/kept" \
  --ours "$bench" \
  --theirs bash -c 'for id in "${@:2}"; do
      ffmpeg -nostdin -loglevel error -f x11grab -window_id "$id" -i "$DISPLAY" -frames:v 1 -vf scale=480:-2 \
        -y "$1/ffmpeg-$id.png" || exit 1
    done' _ "$work" "${ids[@]}"
printf '    ours in process: %s ms from present to last thumbnail, thumbnails shown %s\n' \
  "$(sed -n 's/^picker_ms //p' "$work/kept/ours.out")" "$(sed -n 's/^shown //p' "$work/kept/ours.out")"
