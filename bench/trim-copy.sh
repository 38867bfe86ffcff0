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
#
# Every side runs pinned (default `taskset -c 0,1`; BENCH_CORES=0-7 to change), each on its own
# copy of the input made outside the timing; best of 3 (ffmpeg's encode: once, it takes minutes;
# BENCH_SKIP_ENCODE=1 leaves it out). Prints wall time, CPU time and peak memory of each, the
# ratios "ours/theirs CPU x · wall y · memory z", and checks of our output: how it was written,
# that it decodes without a complaint, its picture count and duration, the samples its sound track
# holds, and the PSNR of the pictures after the join against the source's. "ours, no sound" is the
# same cut of the movie without its sound track: what the sound (120 s of it encoded again) costs.
# Goals: ours under 10 s and under 2x ffmpeg's copy.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
tool=$build/tools/brimlark-media
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
cores=${BENCH_CORES:-0,1}
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# shellcheck source=export-common.sh
source "$here/bench/export-common.sh"
movie=$(bench_recorder_movie)

# measure RUNS NAME CMD… — the best of RUNS pinned runs by wall time: NAME_wall, NAME_cpu (user +
# system seconds) and NAME_mem (peak resident KiB) of that run.
measure() {
  local runs=$1 name=$2; shift 2
  local best_wall="" best_cpu="" best_mem=""
  for ((i = 0; i < runs; i++)); do
    cp "$movie" "$work/in.mp4" && sync
    /usr/bin/time -f '%e %U %S %M' -o "$work/$name.time" taskset -c "$cores" "$@" >"$work/$name.out" 2>"$work/$name.err" ||
      { echo "$name failed:" >&2; tail -5 "$work/$name.err" >&2; exit 1; }
    read -r wall user sys mem <"$work/$name.time"
    if [ -z "$best_wall" ] || [ "$(echo "$wall < $best_wall" | bc -l)" = 1 ]; then
      best_wall=$wall best_cpu=$(echo "$user + $sys" | bc -l) best_mem=$mem
    fi
  done
  eval "${name}_wall=$best_wall ${name}_cpu=$best_cpu ${name}_mem=$best_mem"
  printf '%-14s wall %7.2f s · CPU %7.2f s · memory %6d MiB\n' "$name" "$best_wall" "$best_cpu" $((best_mem / 1024))
}
ratio() { printf 'ours/%-11s CPU %.2f · wall %.2f · memory %.2f\n' "$1" "$(echo "$ours_cpu / $2" | bc -l)" \
  "$(echo "$ours_wall / $3" | bc -l)" "$(echo "$ours_mem / $4" | bc -l)"; }
duration() { ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 "$1"; }
pictures() { ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1"; }

echo "middle cut of a $(duration "$movie" | cut -d. -f1) s 1920x1080 30 fps movie keeping 0-120 and 180.4-600 s, cores $cores"

measure 3 ours "$tool" trim "$work/in.mp4" --keep 0-120,180.4-600
mv "$work/in.mp4" "$work/ours.mp4"
ffmpeg -nostdin -v error -i "$movie" -map 0:v -c copy -movflags +faststart -y "$work/silent.mp4"
measure_silent() {
  local best=""
  for ((i = 0; i < 3; i++)); do
    cp "$work/silent.mp4" "$work/cut.mp4" && sync
    /usr/bin/time -f '%e' -o "$work/silent.time" taskset -c "$cores" "$tool" trim "$work/cut.mp4" --keep 0-120,180.4-600 >/dev/null 2>&1
    read -r wall <"$work/silent.time"
    if [ -z "$best" ] || [ "$(echo "$wall < $best" | bc -l)" = 1 ]; then best=$wall; fi
  done
  printf '%-14s wall %7.2f s\n' "ours, no sound" "$best"
}
measure_silent
cat >"$work/list.txt" <<LIST
file 'in.mp4'
outpoint 120
file 'in.mp4'
inpoint 180.4
outpoint 600
LIST
measure 3 copy ffmpeg -nostdin -v error -f concat -safe 0 -i "$work/list.txt" -c copy -movflags +faststart -y "$work/copy.mp4"
if [ -z "${BENCH_SKIP_ENCODE:-}" ]; then
  graph="[0:v]trim=0:120,setpts=PTS-STARTPTS[v0];[0:v]trim=180.4:600,setpts=PTS-STARTPTS[v1];"
  graph+="[0:a]atrim=0:120,asetpts=PTS-STARTPTS[a0];[0:a]atrim=180.4:600,asetpts=PTS-STARTPTS[a1];"
  graph+="[v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a]"
  measure 1 encode ffmpeg -nostdin -v error -i "$work/in.mp4" -filter_complex "$graph" -map "[v]" -map "[a]" \
    -c:v libx264 -preset veryfast -profile:v high -b:v 8709120 -g 60 -bf 0 -pix_fmt yuv420p \
    -c:a aac -b:a 192k -movflags +faststart -y "$work/encode.mp4"
fi

ratio ffmpeg-copy "$copy_cpu" "$copy_wall" "$copy_mem"
[ -z "${BENCH_SKIP_ENCODE:-}" ] && ratio ffmpeg-encode "$encode_cpu" "$encode_wall" "$encode_mem"
echo "ours said: $(sed -n 3p "$work/ours.out")"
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
