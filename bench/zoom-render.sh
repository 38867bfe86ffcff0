#!/usr/bin/env bash
# bench/zoom-render.sh [--cores 0,1] [--runs 3] [--seconds 60] — the auto-zoomed copy of a
# recording against the ffmpeg command giving the same motion: the 1920x1080 30 fps movie of
# bench/web-compress.sh (cut to --seconds) with a press every 4 s (from 2 s on, at positions that
# wander over the frame). Ours: `brimlark-media zoom`. ffmpeg: zoompan with expressions of the time
# that this script derives from the same timeline (each phase of the magnification and centre
# springs in closed form; the tiny snaps onto a target are left out). Both encode with libx264
# veryfast, CRF 15, High, no B-frames, a key frame every 2 s, and copy the sound; the x264 option
# strings are checked equal. Both sides pinned to the same cores and alternated
# (bench/lib/compare.py): the line "ours/theirs CPU x · wall y · memory z", each file's size and
# its SSIM against the other side's (the two zooms, not the source). Goal: wall at most 0.8.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/lib/compare.sh" "$@"
bench_seconds 60 "bench/zoom-render.sh [--cores LIST] [--runs N] [--seconds S]"
source "$here/bench/export-common.sh"
bench_media_work
input=$(bench_cut "$(bench_window_movie)" "$seconds" "$work/in.mp4")

# The cursor side file and zoompan's three expressions (z, x, y), one a line.
python3 "$here/bench/zoom-expressions.py" "$work/rec.cursor.json" >"$work/expressions"
{ read -r z; read -r x; read -r y; } <"$work/expressions"

echo "auto zoom of ${seconds} s 1920x1080 30 fps, a press every 4 s, cores $(bench_cores_text)"
compare --label "zoomed copy against ffmpeg zoompan (goal: wall <= 0.80)" --x264-same \
  --ours-out "$work/ours.mp4" --theirs-out "$work/ffmpeg.mp4" \
  --ours "$tool" zoom "$input" "$work/rec.cursor.json" "$work/ours.mp4" \
  --theirs ffmpeg -nostdin -loglevel error -i "$input" \
  -vf "zoompan=z='$z':x='$x':y='$y':d=1:s=1920x1080:fps=30" -c:v libx264 -preset veryfast -crf 15 \
  -profile:v high -bf 0 -g 60 -pix_fmt yuv420p -c:a copy -movflags +faststart -y "$work/ffmpeg.mp4"
# The same frame of both, side by side in the working folder's pictures when asked.
if [ -n "${ZOOM_BENCH_FRAMES:-}" ]; then
  for t in 2.5 3.5 6.5; do
    ffmpeg -nostdin -loglevel error -ss "$t" -i "$work/ours.mp4" -frames:v 1 -y "$ZOOM_BENCH_FRAMES/ours-$t.png"
    ffmpeg -nostdin -loglevel error -ss "$t" -i "$work/ffmpeg.mp4" -frames:v 1 -y "$ZOOM_BENCH_FRAMES/ffmpeg-$t.png"
  done
fi
