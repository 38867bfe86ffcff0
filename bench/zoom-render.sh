#!/usr/bin/env bash
# bench/zoom-render.sh — the auto-zoomed copy of a recording against the ffmpeg
# command giving the same motion: the 60 s 1920x1080 30 fps movie of
# bench/web-compress.sh with a press every 4 s (from 2 s on, at positions that
# wander over the frame). Ours: `brimlark-media zoom`. ffmpeg: zoompan with
# expressions of the time that this script derives from the same timeline (each
# phase of the magnification and centre springs in closed form; the tiny snaps
# onto a target are left out). Both encode with libx264 veryfast, CRF 15, High,
# no B-frames, a key frame every 2 s, and copy the sound. Best of 3 wall-clock
# runs each; prints the ratio ours/ffmpeg (goal at most 0.8). Run it also under
# `taskset -c 0,1`.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
tool=$build/tools/brimlark-media
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
source "$here/bench/export-common.sh"
input=$(bench_window_movie)
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The cursor side file and zoompan's three expressions (z, x, y), one a line.
python3 "$here/bench/zoom-expressions.py" "$work/rec.cursor.json" >"$work/expressions"
{ read -r z; read -r x; read -r y; } <"$work/expressions"

echo "auto zoom of 60 s 1920x1080 30 fps, a press every 4 s, best of 3, cores allowed: $(nproc)"
best ours "$work/ours.mp4" "$tool" zoom "$input" "$work/rec.cursor.json" "$work/ours.mp4"
best ffmpeg "$work/ffmpeg.mp4" ffmpeg -nostdin -loglevel error -i "$input" \
  -vf "zoompan=z='$z':x='$x':y='$y':d=1:s=1920x1080:fps=30" -c:v libx264 -preset veryfast -crf 15 \
  -profile:v high -bf 0 -g 60 -pix_fmt yuv420p -c:a copy -movflags +faststart -y "$work/ffmpeg.mp4"
printf 'ratio ours/ffmpeg: time %.2f (goal <= 0.80)   size %.2f\n' \
  "$(echo "$ours_time / $ffmpeg_time" | bc -l)" "$(echo "$ours_size / $ffmpeg_size" | bc -l)"
# The same frame of both, side by side in the working folder's pictures when asked.
if [ -n "${ZOOM_BENCH_FRAMES:-}" ]; then
  for t in 2.5 3.5 6.5; do
    ffmpeg -nostdin -loglevel error -ss "$t" -i "$work/ours.mp4" -frames:v 1 -y "$ZOOM_BENCH_FRAMES/ours-$t.png"
    ffmpeg -nostdin -loglevel error -ss "$t" -i "$work/ffmpeg.mp4" -frames:v 1 -y "$ZOOM_BENCH_FRAMES/ffmpeg-$t.png"
  done
fi
