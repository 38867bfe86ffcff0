#!/usr/bin/env bash
# bench/trim.sh [--cores 0,1] [--runs 3] [--seconds 600] [clip] — the in-place trim against ffmpeg
# doing the same cut, on the 10-minute 1920x1080 30 fps movie of bench/timeline-visuals.sh (H.264
# High, a key frame every 2 s, no B-frames, AAC 48 kHz stereo; made once into the bench cache), cut
# to --seconds (S; the times below are for the default 600 and scale with S).
#
# (a) An end trim keeping 0–540 s (0.9 S), which we copy, beside `ffmpeg -t 540 -c copy -movflags
#     +faststart`.
# (b) A middle cut keeping 0–200.3 and 260.7–600 s, off key frames, which we copy but for the
#     pictures from 260.7 s to the next key frame (bench/trim-copy.sh also against ffmpeg's copy), beside
#     ffmpeg's trim/atrim/concat graph encoding with our highest quality's settings: x264
#     "veryfast", High profile, 0.14 bits per pixel and frame (8,709,120 bit/s at 1080p30), a key
#     frame every 2 s, no B-frames, AAC at 192 kbit/s, fast start.
# (c) A clip of 60 s (S/10) from 300.4 s (off a key frame), written beside the movie as the
#     create-clip sheet does (`brimlark-media clip`), beside `ffmpeg -ss 300.4 -i rec.mp4 -t 60`
#     encoding with the settings of (b); and (d) the same from 300 s (a key frame), beside `-c copy`.
#     Also the time the create-clip sheet takes to show its timeline's first thumbnail.
# Ours trims the file in place, so for (a) and (b) each run of each side starts from its own fresh
# copy of the movie and leaves its result under the movie's name: ours `cp` then the trim; ffmpeg
# `cp`, the cut into a new file, then `mv` over the copy — the same copy on both sides.
# (b) and (c) are ours copying all but a few pictures against ffmpeg encoding every picture, the way
# to a frame-exact cut with ffmpeg alone; bench/trim-copy.sh sets ours beside ffmpeg's inexact copy.
# The x264 option strings printed there are the source's (ours copies) against ffmpeg's encode.
# Both sides pinned to the same cores and alternated (bench/lib/compare.py): per case the line
# "ours/theirs CPU x · wall y · memory z", then both outputs' durations, so a cut that is not
# frame-exact shows (540.000 and 540.000 - 60.400 = 539.600 s). Goal: ours at most 0.8 of ffmpeg's
# wall time in each case. `bench/trim.sh clip` runs (c) and (d) alone.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/lib/compare.sh" "$@"
set -- "${BENCH_ARGS[@]}"
seconds=600
only=
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    clip) only=clip; shift ;;
    *) echo "usage: bench/trim.sh [--cores LIST] [--runs N] [--seconds S] [clip]" >&2; exit 2 ;;
  esac
done
build=${BUILD_DIR:-$here/build}
tool=$build/tools/brimlark-media
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# shellcheck source=export-common.sh
source "$here/bench/export-common.sh"
movie=$(bench_cut "$(bench_recorder_movie)" "$seconds" "$work/movie.mp4")

duration() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }
# The cut points for S seconds: 540, 200.3-260.7, 300.4 and 60 at the default 600 (off key frames,
# which come every 2 s, where the text says so).
read -r end_keep clip_at clip_length < <(awk -v s="$seconds" 'BEGIN {
  printf "%g %.1f %g\n", s * 0.9, 2 * int(s / 4) + 0.4, s / 10 }')
read -r cut_from cut_to < <(bench_middle_cut "$seconds")
key_at=${clip_at%.4}
encoder=(-c:v libx264 -preset veryfast -profile:v high -b:v 8709120 -g 60 -bf 0 -pix_fmt yuv420p
  -c:a aac -b:a 192k -ar 48000 -ac 2 -movflags +faststart)

# In-place runners: each run copies the movie first, then cuts that copy and leaves the result
# under its name.
cat >"$work/ours-in-place" <<SH
#!/usr/bin/env bash
cp "$movie" "$work/ours.mp4" && exec "$tool" trim "$work/ours.mp4" --keep "\$1"
SH
cat >"$work/ffmpeg-in-place" <<SH
#!/usr/bin/env bash
cp "$movie" "$work/ffmpeg.mp4" && ffmpeg -nostdin -loglevel error -i "$work/ffmpeg.mp4" "\$@" -y "$work/ffmpeg.new.mp4" &&
  mv "$work/ffmpeg.new.mp4" "$work/ffmpeg.mp4"
SH
chmod +x "$work/ours-in-place" "$work/ffmpeg-in-place"

echo "trims of a $(duration "$movie" | cut -d. -f1) s 1920x1080 30 fps movie, cores $(bench_cores_text)"

clip_cases() {
  # The clip lands beside the recording: a link to the movie in the scratch folder.
  ln -sf "$movie" "$work/rec.mp4"
  local demo=$build/tools/editors-demo
  [ -x "$demo" ] || { echo "build first: $demo is missing" >&2; exit 1; }
  local first
  first=$(QT_QPA_PLATFORM=offscreen pinned "$demo" clip-sheet "$work/rec.mp4" --first-thumbnail | sed -n 's/^first thumbnail after //p')
  local clip_end key_end
  clip_end=$(awk -v a="$clip_at" -v l="$clip_length" 'BEGIN { printf "%.1f", a + l }')
  key_end=$(awk -v a="$key_at" -v l="$clip_length" 'BEGIN { printf "%.1f", a + l }')
  compare --label "(c) clip $clip_at-$clip_end against ffmpeg encoding it (goal: wall <= 0.80)" \
    --ours-out "$work/rec.clip.$clip_at-$clip_end.mp4" --theirs-out "$work/ffmpeg-clip.mp4" \
    --ours "$tool" clip "$work/rec.mp4" "$clip_at" "$clip_end" \
    --theirs ffmpeg -nostdin -loglevel error -ss "$clip_at" -i "$work/rec.mp4" -t "$clip_length" "${encoder[@]}" \
    -y "$work/ffmpeg-clip.mp4"
  printf '    durations: ours %.3f s, ffmpeg %.3f s\n' "$(duration "$work/rec.clip.$clip_at-$clip_end.mp4")" \
    "$(duration "$work/ffmpeg-clip.mp4")"
  compare --label "(d) clip $key_at-$key_end (key frame) against ffmpeg's copy (goal: wall <= 0.80)" --no-ssim \
    --ours-out "$work/rec.clip.$key_at.0-$key_end.mp4" --theirs-out "$work/ffmpeg-key.mp4" \
    --ours "$tool" clip "$work/rec.mp4" "$key_at" "$key_end" \
    --theirs ffmpeg -nostdin -loglevel error -ss "$key_at" -i "$work/rec.mp4" -t "$clip_length" -c copy \
    -movflags +faststart -y "$work/ffmpeg-key.mp4"
  printf '    durations: ours %.3f s, ffmpeg copy %.3f s\n' "$(duration "$work/rec.clip.$key_at.0-$key_end.mp4")" \
    "$(duration "$work/ffmpeg-key.mp4")"
  printf 'first clip-timeline thumbnail after %s (the sheet opened to the first picture placed)\n' "$first"
}

if [ "$only" = clip ]; then
  clip_cases
  exit 0
fi

compare --label "(a) end trim 0-$end_keep against ffmpeg's copy (goal: wall <= 0.80)" --no-ssim --keep "$work/kept" \
  --ours-out "$work/ours.mp4" --theirs-out "$work/ffmpeg.mp4" \
  --ours "$work/ours-in-place" "0-$end_keep" \
  --theirs "$work/ffmpeg-in-place" -t "$end_keep" -c copy -movflags +faststart
printf '    ours %s; durations: ours %.3f s, ffmpeg %.3f s\n' "$(sed -n 3p "$work/kept/ours.out")" \
  "$(duration "$work/ours.mp4")" "$(duration "$work/ffmpeg.mp4")"

graph="[0:v]trim=0:$cut_from,setpts=PTS-STARTPTS[v0];[0:v]trim=$cut_to:$seconds,setpts=PTS-STARTPTS[v1];"
graph+="[0:a]atrim=0:$cut_from,asetpts=PTS-STARTPTS[a0];[0:a]atrim=$cut_to:$seconds,asetpts=PTS-STARTPTS[a1];"
graph+="[v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a]"
compare --label "(b) middle cut 0-$cut_from,$cut_to-$seconds against ffmpeg encoding all of it (its copy cannot cut off a key frame; goal: wall <= 0.80)" \
  --keep "$work/kept" --ours-out "$work/ours.mp4" --theirs-out "$work/ffmpeg.mp4" \
  --ours "$work/ours-in-place" "0-$cut_from,$cut_to-$seconds" \
  --theirs "$work/ffmpeg-in-place" -filter_complex "$graph" -map "[v]" -map "[a]" "${encoder[@]}"
printf '    ours %s; durations: ours %.3f s, ffmpeg %.3f s\n' "$(sed -n 3p "$work/kept/ours.out")" \
  "$(duration "$work/ours.mp4")" "$(duration "$work/ffmpeg.mp4")"
clip_cases
