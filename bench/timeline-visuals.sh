#!/usr/bin/env bash
# bench/timeline-visuals.sh [--cores 0,1] [--runs 3] [--fps-filter] — a trim strip's 14
# thumbnails and waveform against the ffmpeg commands doing the same work, on a 10-minute
# 1920x1080 30 fps movie in the recorder's layout (H.264 High, a key frame every 2 s, no
# B-frames, AAC 48 kHz stereo; made once into the bench cache).
#
# Whole process against whole process: ours is `brimlark-media timeline-visuals` (start,
# open, both tasks side by side as in the trim editor); theirs is the ffmpeg commands for the
# same two results, run one after the other: 14 runs that each seek to one time for the strip,
# then showwavespic over the whole audio track for the waveform (both sides decode all of it).
# --fps-filter adds a row where ffmpeg makes the strip in one run with the fps filter, which
# decodes every picture of the movie (slow). Both sides pinned to the same cores and alternated
# (bench/lib/compare.py): the line "ours/theirs CPU x · wall y · memory z". Ours' own
# in-process times (first thumbnail, all 14, waveform) follow, for the editor's sake.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/lib/compare.sh" "$@"
set -- "${BENCH_ARGS[@]}"
with_fps=
[ "${1:-}" = --fps-filter ] && with_fps=1
build=${BUILD_DIR:-$here/build}
tool=$build/tools/brimlark-media
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# shellcheck source=export-common.sh
source "$here/bench/export-common.sh"
movie=$(bench_recorder_movie)
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$movie")

waveform() {  # MOVIE OUT
  ffmpeg -nostdin -loglevel error -i "$1" \
    -filter_complex "[0:a]aformat=channel_layouts=mono,showwavespic=s=240x48" -frames:v 1 -y "$2"
}
seek_strip_and_waveform() {  # MOVIE DURATION FOLDER
  for i in $(seq 0 13); do
    ffmpeg -nostdin -loglevel error -ss "$(echo "$2 * ($i + 0.5) / 14" | bc -l)" -i "$1" -frames:v 1 \
      -vf "scale=240:135:force_original_aspect_ratio=decrease" -y "$3/s$(printf %02d "$i").png"
  done
  waveform "$1" "$3/w.png"
}
fps_strip_and_waveform() {  # MOVIE DURATION FOLDER
  ffmpeg -nostdin -loglevel error -i "$1" \
    -vf "fps=14/$2,scale=240:135:force_original_aspect_ratio=decrease" -frames:v 14 -y "$3/t%02d.png"
  waveform "$1" "$3/w.png"
}
export -f waveform seek_strip_and_waveform fps_strip_and_waveform

echo "timeline visuals of a ${duration%.*} s 1920x1080 30 fps movie, cores $(bench_cores_text)"
compare --label "strip and waveform against 14 seeking ffmpeg runs + showwavespic" --keep "$work/kept" \
  --ours "$tool" timeline-visuals "$movie" \
  --theirs bash -c 'seek_strip_and_waveform "$@"' _ "$movie" "$duration" "$work"
if [ -n "$with_fps" ]; then
  compare --label "strip and waveform against the fps filter + showwavespic" \
    --ours "$tool" timeline-visuals "$movie" \
    --theirs bash -c 'fps_strip_and_waveform "$@"' _ "$movie" "$duration" "$work"
fi
sed -n 's/^\(thumbnails 14, .*\|waveform 240 bars .*\)$/ours in process (last run): \1/p' "$work/kept/ours.out"
