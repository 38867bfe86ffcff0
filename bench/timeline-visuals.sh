#!/usr/bin/env bash
# bench/timeline-visuals.sh — a trim strip's 14 thumbnails and waveform against the ffmpeg
# command doing the same work, on a 10-minute 1920x1080 30 fps movie in the recorder's layout
# (H.264 High, a key frame every 2 s, no B-frames, AAC 48 kHz stereo; made once into the bench
# cache).
#
# Ours is `brimlark-media timeline-visuals`, both tasks side by side as in the trim editor; it
# prints the time to its first thumbnail, to all 14 and to the waveform. ffmpeg makes the strip
# two ways, with the fps filter over the whole movie and as 14 runs that each seek to one time,
# and the waveform with showwavespic (both sides decode the whole audio track). Best of 3
# wall-clock runs each (the fps-filter form, which decodes every picture, runs once). Goals: the
# strip at most 0.5 of the faster ffmpeg form, the waveform at most 0.8 of ffmpeg's, the first
# thumbnail within 0.2 s. Run it also under `taskset -c 0,1`.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
tool=$build/tools/brimlark-media
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# shellcheck source=export-common.sh
source "$here/bench/export-common.sh"
movie=$(bench_recorder_movie)
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$movie")

seek_strip() {
  for i in $(seq 0 13); do
    local t
    t=$(echo "$duration * ($i + 0.5) / 14" | bc -l)
    ffmpeg -nostdin -loglevel error -ss "$t" -i "$movie" -frames:v 1 \
      -vf "scale=240:135:force_original_aspect_ratio=decrease" -y "$work/s$(printf %02d "$i").png"
  done
}

echo "timeline visuals of a ${duration%.*} s 1920x1080 30 fps movie, cores allowed: $(nproc)"
# Ours: the figures it prints, best of 3 each.
first=""; all=""; wave=""
for _ in 1 2 3; do
  start=$(now)
  "$tool" timeline-visuals "$movie" >"$work/ours.out" 2>"$work/ours.err"
  took=$(echo "$(now) - $start" | bc -l)
  read -r f a < <(sed -n 's/^thumbnails 14, first after \([0-9.]*\) s, all after \([0-9.]*\) s$/\1 \2/p' "$work/ours.out")
  w=$(sed -n 's/^waveform 240 bars after \([0-9.]*\) s$/\1/p' "$work/ours.out")
  [ -n "$f" ] && [ -n "$w" ] || { echo "ours gave:" >&2; cat "$work/ours.out" >&2; exit 1; }
  for pair in "first $f" "all $a" "wave $w" "whole $took"; do
    set -- $pair
    cur=${!1:-}
    if [ -z "$cur" ] || [ "$(echo "$2 < $cur" | bc -l)" = 1 ]; then eval "$1=$2"; fi
  done
done
printf '%-22s %7.3f s\n' "ours first thumbnail" "$first" "ours all 14" "$all" "ours waveform" "$wave" \
  "ours whole process" "$whole"
fastest 1 ffmpeg_fps_strip ffmpeg -nostdin -loglevel error -i "$movie" \
  -vf "fps=14/$duration,scale=240:135:force_original_aspect_ratio=decrease" -frames:v 14 -y "$work/t%02d.png"
fastest 3 ffmpeg_seek_strip seek_strip
fastest 3 ffmpeg_waveform ffmpeg -nostdin -loglevel error -i "$movie" \
  -filter_complex "[0:a]aformat=channel_layouts=mono,showwavespic=s=240x48" -frames:v 1 -y "$work/w.png"
strip_ref=$(echo "if ($ffmpeg_fps_strip_time < $ffmpeg_seek_strip_time) $ffmpeg_fps_strip_time else $ffmpeg_seek_strip_time" | bc -l)
printf 'strip:    ours/faster ffmpeg %.2f (goal <= 0.50)\n' "$(echo "$all / $strip_ref" | bc -l)"
printf 'waveform: ours/ffmpeg %.2f (goal <= 0.80)\n' "$(echo "$wave / $ffmpeg_waveform_time" | bc -l)"
printf 'first thumbnail: %.3f s (goal <= 0.200)\n' "$first"
