#!/usr/bin/env bash
# bench/window-picker.sh [WINDOWS] — the window picker's thumbnails against ffmpeg's x11grab:
# WINDOWS (default 20) windows of 1280x800 of another process (shell-demo pattern-windows);
# ours is the time from the picker's present to its last thumbnail shown, ffmpeg's the time of
# `ffmpeg -f x11grab -window_id ID -frames:v 1 -vf scale=480:-2` for the same windows one after
# another. Goal: ours at most 0.5x ffmpeg's. Runs itself inside scripts/test-env.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${BRIMLARK_TEST_ENV:-}" ]; then
  exec "$here/scripts/test-env.sh" "$0" "$@"
fi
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

"$bench" >"$work/ours.out" 2>"$work/ours.err" || { echo "picker failed:" >&2; tail -5 "$work/ours.err" >&2; exit 1; }
ours_ms=$(sed -n 's/^picker_ms //p' "$work/ours.out")
shown=$(sed -n 's/^shown //p' "$work/ours.out")
mapfile -t ids < <(sed -n 's/^window //p' "$work/ours.out")

start=$(date +%s%N)
for id in "${ids[@]}"; do
  ffmpeg -nostdin -loglevel error -f x11grab -window_id "$id" -i "$DISPLAY" -frames:v 1 -vf scale=480:-2 \
    -y "$work/ffmpeg-$id.png" || { echo "ffmpeg failed on window $id" >&2; exit 1; }
done
ffmpeg_ms=$(( ($(date +%s%N) - start) / 1000000 ))

echo "${#ids[@]} windows of 1280x800, $(nproc) cores"
printf '%-8s %6d ms  (thumbnails shown %s)\n' "ours" "$ours_ms" "$shown"
printf '%-8s %6d ms\n' "ffmpeg" "$ffmpeg_ms"
printf 'ratio ours/ffmpeg: %.2f (goal <= 0.50)\n' "$(echo "$ours_ms / $ffmpeg_ms" | bc -l)"
