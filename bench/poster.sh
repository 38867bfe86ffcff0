#!/usr/bin/env bash
# bench/poster.sh [--cores 0,1] [--runs 3] [--seconds 600] — the recording-complete card's poster
# (the picture at 1.0 s fitted into 800x800, upright) and duration of a 1920x1080 30 fps recording
# (the 10-minute movie of bench/timeline-visuals.sh, made once and cached, cut to --seconds), against ffmpeg
# taking the same picture and ffprobe reading the duration: one process of ours against the two
# processes a script would run, in one shell. Both sides pinned to the same cores and alternated
# (bench/lib/compare.py): the line "ours/theirs CPU x · wall y · memory z". Goal: wall at most 0.8.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/lib/compare.sh" "$@"
bench_seconds 600 "bench/poster.sh [--cores LIST] [--runs N] [--seconds S]"
build=${BUILD_DIR:-$here/build}
tool=$build/tools/brimlark-media
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$here/bench/export-common.sh"
take=$(bench_cut "$(bench_recorder_movie)" "$seconds" "$work/take.mp4")

echo "poster and duration of ${seconds} s 1920x1080 30 fps, cores $(bench_cores_text)"
compare --label "poster and duration against ffmpeg + ffprobe (goal: wall <= 0.80)" --keep "$work/kept" \
  --ours "$tool" poster "$take" --out "$work/ours.png" \
  --theirs bash -c 'ffmpeg -nostdin -loglevel error -ss 1 -i "$1" -frames:v 1 \
    -vf scale=800:800:force_original_aspect_ratio=decrease -y "$2" &&
    ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$1"' _ "$take" "$work/ffmpeg.png"
echo "    ours:   $(tr '\n' ' ' <"$work/kept/ours.out")"
echo "    ffmpeg: $(tr '\n' ' ' <"$work/kept/theirs.out")"
