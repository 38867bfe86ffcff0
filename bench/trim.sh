#!/usr/bin/env bash
# bench/trim.sh — the in-place trim against ffmpeg doing the same cut, on the 10-minute 1920x1080
# 30 fps movie of bench/timeline-visuals.sh (H.264 High, a key frame every 2 s, no B-frames, AAC
# 48 kHz stereo; made once into the bench cache).
#
# (a) An end trim keeping 0–540 s, which we copy, beside `ffmpeg -t 540 -c copy -movflags
#     +faststart`.
# (b) A middle cut keeping 0–200.3 and 260.7–600 s, off key frames, which we copy but for the
#     pictures from 260.7 s to the next key frame (bench/trim-copy.sh also against ffmpeg's copy), beside
#     ffmpeg's trim/atrim/concat graph encoding with our highest quality's settings: x264
#     "veryfast", High profile, 0.14 bits per pixel and frame (8,709,120 bit/s at 1080p30), a key
#     frame every 2 s, no B-frames, AAC at 192 kbit/s, fast start.
# (c) A clip of 60 s from 300.4 s (off a key frame), written beside the movie as the create-clip
#     sheet does (`brimlark-media clip`), beside `ffmpeg -ss 300.4 -i rec.mp4 -t 60` encoding with
#     the settings of (b); and (d) the same from 300 s (a key frame), beside `-c copy`. Also the
#     time the create-clip sheet takes to show its timeline's first thumbnail.
# Each side works on its own copy of the movie; best of 3 wall-clock runs (the copy for the next
# run is made outside the timing). Prints both outputs' durations, so a cut that is not frame-exact
# shows (540.000 and 540.000 - 60.400 = 539.600 s). Goal: ours at most 0.8 of ffmpeg's time in
# each case. `bench/trim.sh clip` runs (c) and (d) alone. Run it also under `taskset -c 0,1`.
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

duration() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }
# Each run cuts its own copy of the movie, made outside the timing.
fresh_copy() { cp "$movie" "$work/in.mp4" && sync; }
before_run=fresh_copy

echo "trims of a $(duration "$movie" | cut -d. -f1) s 1920x1080 30 fps movie, cores allowed: $(nproc)"

encoder=(-c:v libx264 -preset veryfast -profile:v high -b:v 8709120 -g 60 -bf 0 -pix_fmt yuv420p
  -c:a aac -b:a 192k -ar 48000 -ac 2 -movflags +faststart)

clip_cases() {
  # The clip lands beside the recording: a link to the cached movie in the scratch folder.
  ln -sf "$movie" "$work/rec.mp4"
  local demo=$build/tools/editors-demo
  [ -x "$demo" ] || { echo "build first: $demo is missing" >&2; exit 1; }
  local first
  first=$(QT_QPA_PLATFORM=offscreen "$demo" clip-sheet "$work/rec.mp4" --first-thumbnail | sed -n 's/^first thumbnail after //p')
  before_run=""
  fastest 3 ours_clip "$tool" clip "$work/rec.mp4" 300.4 360.4
  local ours_clip_duration ffmpeg_clip_duration ours_key_duration ffmpeg_key_duration
  ours_clip_duration=$(duration "$work/rec.clip.300.4-360.4.mp4")
  fastest 3 ffmpeg_clip ffmpeg -nostdin -loglevel error -ss 300.4 -i "$work/rec.mp4" -t 60 "${encoder[@]}" \
    -y "$work/ffmpeg-clip.mp4"
  ffmpeg_clip_duration=$(duration "$work/ffmpeg-clip.mp4")
  fastest 3 ours_key "$tool" clip "$work/rec.mp4" 300 360
  ours_key_duration=$(duration "$work/rec.clip.300.0-360.0.mp4")
  fastest 3 ffmpeg_key ffmpeg -nostdin -loglevel error -ss 300 -i "$work/rec.mp4" -t 60 -c copy -movflags +faststart \
    -y "$work/ffmpeg-key.mp4"
  ffmpeg_key_duration=$(duration "$work/ffmpeg-key.mp4")
  printf '(c) clip 300.4-360.4: ours %.3f s long; ffmpeg %.3f s long; ours/ffmpeg %.2f (goal <= 0.80)\n' \
    "$ours_clip_duration" "$ffmpeg_clip_duration" "$(echo "$ours_clip_time / $ffmpeg_clip_time" | bc -l)"
  printf '(d) clip 300-360 (key frame): ours %.3f s long; ffmpeg copy %.3f s long; ours/ffmpeg %.2f (goal <= 0.80)\n' \
    "$ours_key_duration" "$ffmpeg_key_duration" "$(echo "$ours_key_time / $ffmpeg_key_time" | bc -l)"
  printf 'first clip-timeline thumbnail after %s (the sheet opened to the first picture placed)\n' "$first"
}

if [ "${1:-}" = clip ]; then
  clip_cases
  exit 0
fi

fastest 3 ours_end "$tool" trim "$work/in.mp4" --keep 0-540
ours_end_how=$(sed -n 3p "$work/ours_end.out")
ours_end_duration=$(duration "$work/in.mp4")
fastest 3 ffmpeg_end ffmpeg -nostdin -loglevel error -i "$work/in.mp4" -t 540 -c copy -movflags +faststart -y "$work/ffmpeg-end.mp4"
ffmpeg_end_duration=$(duration "$work/ffmpeg-end.mp4")

fastest 3 ours_middle "$tool" trim "$work/in.mp4" --keep 0-200.3,260.7-600
ours_middle_how=$(sed -n 3p "$work/ours_middle.out")
ours_middle_duration=$(duration "$work/in.mp4")
graph="[0:v]trim=0:200.3,setpts=PTS-STARTPTS[v0];[0:v]trim=260.7:600,setpts=PTS-STARTPTS[v1];"
graph+="[0:a]atrim=0:200.3,asetpts=PTS-STARTPTS[a0];[0:a]atrim=260.7:600,asetpts=PTS-STARTPTS[a1];"
graph+="[v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a]"
fastest 3 ffmpeg_middle ffmpeg -nostdin -loglevel error -i "$work/in.mp4" -filter_complex "$graph" -map "[v]" -map "[a]" \
  "${encoder[@]}" -y "$work/ffmpeg-middle.mp4"
ffmpeg_middle_duration=$(duration "$work/ffmpeg-middle.mp4")

printf '(a) end trim:   ours %s, %.3f s long; ffmpeg %.3f s long; ours/ffmpeg %.2f (goal <= 0.80)\n' \
  "$ours_end_how" "$ours_end_duration" "$ffmpeg_end_duration" "$(echo "$ours_end_time / $ffmpeg_end_time" | bc -l)"
printf '(b) middle cut: ours %s, %.3f s long; ffmpeg %.3f s long; ours/ffmpeg %.2f (goal <= 0.80)\n' \
  "$ours_middle_how" "$ours_middle_duration" "$ffmpeg_middle_duration" \
  "$(echo "$ours_middle_time / $ffmpeg_middle_time" | bc -l)"
clip_cases
