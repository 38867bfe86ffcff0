#!/usr/bin/env bash
# bench/trim-copy.sh — the in-place middle cut of a 10-minute recording, copying what it keeps, beside
# ffmpeg doing the same cut two ways. The input is bench/trim.sh's: 1920x1080 30 fps, H.264 High from
# x264 "veryfast", a key frame every 2 s, no B-frames, AAC 48 kHz stereo (made once into the bench
# cache). Kept: 0–120 and 180.4–600 s, the second cut 1.6 s before a key frame.
#
#   ours            brimlark-media trim rec.mp4 --keep 0-120,180.4-600 (frame-exact: the 48 pictures
#                   from 180.4 s to the key frame at 182 s are encoded again, the rest copied)
#   ffmpeg copy     the concat demuxer with inpoint/outpoint and -c copy: fast, but its second range
#                   starts at the key frame before 180.4 s, so it is not frame-exact
#   ffmpeg encode   trim/atrim/concat encoded with the recorder's x264 settings: frame-exact, slow
#   ffmpeg copy, in place
#                   the same copy put where ours puts its cut, as safely: synced to disk, renamed
#                   over the input, the folder synced (ours replaces a recording, so it waits for
#                   the disk before the rename; ffmpeg's plain copy leaves the writing to the kernel)
#
# Both sides run pinned to the same cores (default 0,1: `--cores LIST` to change) and alternated,
# three runs each (`--runs N`), through bench/lib/compare.py; each run starts from its own fresh copy
# of the input, made untimed. ffmpeg's encode runs only with BENCH_ENCODE=1 (three runs of minutes
# each). Prints each side's wall time, CPU time and peak memory, the line "ours/theirs CPU x · wall y
# · memory z" per comparison, and checks of our output: how it was written, that it decodes without
# a complaint, its picture count and duration, the samples its sound track holds, and the PSNR of
# the pictures after the join against the source's. "ours, no sound" is the same cut of the movie
# without its sound track beside ffmpeg's copy of that: what the sound (120 s of it encoded again)
# costs.
# Goals: ours under 10 s and under 2x ffmpeg's copy.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/lib/compare.sh" "$@"
[ ${#BENCH_ARGS[@]} -eq 0 ] || { echo "usage: bench/trim-copy.sh [--cores LIST] [--runs N]" >&2; exit 2; }
BENCH_CORES=${BENCH_CORES:-0,1}
build=${BUILD_DIR:-$here/build}
tool=$build/tools/brimlark-media
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# shellcheck source=export-common.sh
source "$here/bench/export-common.sh"
movie=$(bench_recorder_movie)

# fresh FROM TO: the step before a run, a new copy of the input on disk (not only in the page
# cache, so that our trim's fsync writes only its own output).
cat >"$work/fresh" <<'FRESH'
#!/bin/sh
cp "$1" "$2" && sync
FRESH
chmod +x "$work/fresh"
fresh() { printf '%q %q %q' "$work/fresh" "$1" "$2"; }
duration() { ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 "$1"; }
pictures() { ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1"; }
# concat LIST INPUT: ffmpeg's concat list of the two kept ranges of INPUT.
concat() {
  printf "file '%s'\noutpoint 120\nfile '%s'\ninpoint 180.4\noutpoint 600\n" "$2" "$2" >"$1"
}

echo "middle cut of a $(duration "$movie" | cut -d. -f1) s 1920x1080 30 fps movie keeping 0-120 and 180.4-600 s, cores $BENCH_CORES"

concat "$work/list.txt" "$work/theirs-in.mp4"
compare --label "ours against ffmpeg's -c copy" --names ours,copy --keep "$work/kept" \
  --ours-before "$(fresh "$movie" "$work/ours.mp4")" --theirs-before "$(fresh "$movie" "$work/theirs-in.mp4")" \
  --ours "$tool" trim "$work/ours.mp4" --keep 0-120,180.4-600 \
  --theirs ffmpeg -nostdin -v error -f concat -safe 0 -i "$work/list.txt" -c copy -movflags +faststart -y "$work/copy.mp4"

# The copy put in place as ours is: on disk before it replaces the input.
cat >"$work/copy-in-place" <<SH
#!/bin/sh
ffmpeg -nostdin -v error -f concat -safe 0 -i "$work/list.txt" -c copy -movflags +faststart -y "$work/copy.new.mp4" &&
  sync "$work/copy.new.mp4" && mv "$work/copy.new.mp4" "$work/theirs-in.mp4" && sync "$work"
SH
chmod +x "$work/copy-in-place"
compare --label "ours against ffmpeg's -c copy put in place as safely" --names ours,copy \
  --ours-before "$(fresh "$movie" "$work/ours.mp4")" --theirs-before "$(fresh "$movie" "$work/theirs-in.mp4")" \
  --ours "$tool" trim "$work/ours.mp4" --keep 0-120,180.4-600 \
  --theirs "$work/copy-in-place"

ffmpeg -nostdin -v error -i "$movie" -map 0:v -c copy -movflags +faststart -y "$work/silent.mp4"
concat "$work/silent-list.txt" "$work/theirs-silent.mp4"
compare --label "ours, no sound, against ffmpeg's -c copy of the same" --names ours,copy \
  --ours-before "$(fresh "$work/silent.mp4" "$work/ours-silent.mp4")" \
  --theirs-before "$(fresh "$work/silent.mp4" "$work/theirs-silent.mp4")" \
  --ours "$tool" trim "$work/ours-silent.mp4" --keep 0-120,180.4-600 \
  --theirs ffmpeg -nostdin -v error -f concat -safe 0 -i "$work/silent-list.txt" -c copy -movflags +faststart -y "$work/silent-copy.mp4"

if [ -n "${BENCH_ENCODE:-}" ]; then
  graph="[0:v]trim=0:120,setpts=PTS-STARTPTS[v0];[0:v]trim=180.4:600,setpts=PTS-STARTPTS[v1];"
  graph+="[0:a]atrim=0:120,asetpts=PTS-STARTPTS[a0];[0:a]atrim=180.4:600,asetpts=PTS-STARTPTS[a1];"
  graph+="[v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a]"
  compare --label "ours against ffmpeg encoding the cut" --names ours,encode \
    --ours-before "$(fresh "$movie" "$work/ours.mp4")" --theirs-before "$(fresh "$movie" "$work/theirs-in.mp4")" \
    --ours "$tool" trim "$work/ours.mp4" --keep 0-120,180.4-600 \
    --theirs ffmpeg -nostdin -v error -i "$work/theirs-in.mp4" -filter_complex "$graph" -map "[v]" -map "[a]" \
    -c:v libx264 -preset veryfast -profile:v high -b:v 8709120 -g 60 -bf 0 -pix_fmt yuv420p \
    -c:a aac -b:a 192k -movflags +faststart -y "$work/encode.mp4"
fi

echo "ours said: $(sed -n 3p "$work/kept/ours.out")"
complaints=$(ffmpeg -nostdin -v error -i "$work/ours.mp4" -f null - 2>&1 | head -3)
echo "ours decodes: ${complaints:-cleanly}"
printf 'ours: %s pictures, %s s (frame-exact: 16188 pictures, 539.600 s); ffmpeg copy: %s pictures, %s s\n' \
  "$(pictures "$work/ours.mp4")" "$(duration "$work/ours.mp4")" "$(pictures "$work/copy.mp4")" "$(duration "$work/copy.mp4")"
# The track states its samples; FFmpeg decodes its last packet whole (up to 1023 samples more).
printf "ours' sound: %s start,samples; %s decoded (sample-exact: 0,25900800; 25900800 to 25901823)\n" \
  "$(ffprobe -v error -select_streams a:0 -show_entries stream=start_pts,duration_ts -of csv=p=0 "$work/ours.mp4")" \
  "$(($(ffmpeg -nostdin -v error -i "$work/ours.mp4" -map 0:a:0 -ac 1 -f s16le - | wc -c) / 2))"
# The 60 pictures from the join (120 s of the cut, 180.4 s of the source): 48 encoded again, 12 copied.
psnr=$(ffmpeg -nostdin -ss 119.99 -i "$work/ours.mp4" -ss 180.39 -i "$movie" \
  -lavfi "[0:v]setpts=PTS-STARTPTS[a];[1:v]setpts=PTS-STARTPTS[b];[a][b]psnr" -frames:v 60 -f null - 2>&1 |
  sed -n 's/.*PSNR \(.*\)/\1/p')
echo "PSNR of the 60 pictures after the join against the source's: $psnr"
