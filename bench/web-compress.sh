#!/usr/bin/env bash
# bench/web-compress.sh — the web compressor against the ffmpeg command doing the
# same work: 60 s of 1920x1080 at 30 fps (testsrc2 and a sine tone, made once and
# cached) into H.264 High at 4.5 Mbit/s with a key frame every 120 frames and AAC
# stereo 44.1 kHz 128 kbit/s, index first. Best of 3 wall-clock runs each; prints
# the ratio ours/ffmpeg of the time (goal at most 0.8) and of the size (goal
# within ±10 %). Run it also under `taskset -c 0,1`.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
tool=$build/tools/brimlark-media
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
source "$here/bench/export-common.sh"
input=$(bench_window_movie)
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "web compression of 60 s 1920x1080 30 fps, best of 3, cores allowed: $(nproc)"
best ours "$work/ours.mp4" "$tool" compress "$input" --out "$work/ours.mp4"
best ffmpeg "$work/ffmpeg.mp4" ffmpeg -nostdin -loglevel error -i "$input" -c:v libx264 -preset veryfast \
  -profile:v high -b:v 4500k -g 120 -c:a aac -ac 2 -ar 44100 -b:a 128k -movflags +faststart -y "$work/ffmpeg.mp4"
printf 'ratio ours/ffmpeg: time %.2f (goal <= 0.80)   size %.2f (goal 0.90 ... 1.10)\n' \
  "$(echo "$ours_time / $ffmpeg_time" | bc -l)" "$(echo "$ours_size / $ffmpeg_size" | bc -l)"
