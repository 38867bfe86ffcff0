#!/usr/bin/env bash
# bench/web-compress.sh [--cores 0,1] [--runs 3] [--seconds 60] — the web compressor against the
# ffmpeg command doing the same work: the 1920x1080 30 fps movie of bench/export-common.sh
# (testsrc2 and a sine tone, made once and cached, cut to --seconds) into H.264 High with a key
# frame every 120 frames at the bit rate ours prints, AAC stereo 44.1 kHz 128 kbit/s, index first.
# Both sides pinned to the same cores and alternated (bench/lib/compare.py): the line
# "ours/theirs CPU x · wall y · memory z", each file's size, its SSIM against the source and the
# x264 option strings, checked equal. Goals: wall at most 0.8 of ffmpeg's, size within ±10 %.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/lib/compare.sh" "$@"
bench_seconds 60 "bench/web-compress.sh [--cores LIST] [--runs N] [--seconds S]"
source "$here/bench/export-common.sh"
bench_media_work
input=$(bench_cut "$(bench_window_movie)" "$seconds" "$work/in.mp4")

# The bit rate ours picks for the picture size ("bit rate N bit/s"), asked once outside the timing.
pinned "$tool" compress "$input" --out "$work/probe.mp4" >"$work/probe.out"
rate=$(sed -n 's/^bit rate \([0-9]*\) bit\/s/\1/p' "$work/probe.out")
rm -f "$work/probe.mp4"

echo "web compression of ${seconds} s 1920x1080 30 fps at ${rate} bit/s, cores $(bench_cores_text)"
compare --label "web copy against ffmpeg (goal: wall <= 0.80, size 0.90 ... 1.10)" --x264-same \
  --ours-out "$work/ours.mp4" --theirs-out "$work/ffmpeg.mp4" --reference "$input" \
  --ours "$tool" compress "$input" --out "$work/ours.mp4" \
  --theirs ffmpeg -nostdin -loglevel error -i "$input" -c:v libx264 -preset veryfast -profile:v high \
  -b:v "$rate" -g 120 -c:a aac -ac 2 -ar 44100 -b:a 128k -movflags +faststart -y "$work/ffmpeg.mp4"
