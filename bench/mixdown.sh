#!/usr/bin/env bash
# bench/mixdown.sh [--cores 0,1] [--runs 3] [MINUTES] — the audio mix-down of a finished recording
# against the ffmpeg command doing the same job, then a recording's whole finish with its sound
# mixed live against mixed afterwards. A MINUTES-long (default 10; a fraction such as 0.5 for a
# short check) 1280x720 movie with two audio tracks (the recorder's system-audio and microphone
# layout), made once into $BRIMLARK_BENCH_CACHE (default /tmp/brimlark-bench). Ours
# (tools/mixdown-demo) mixes in place, so each run of each side starts from its own fresh copy of
# the movie and leaves its result under that copy's name: ours `cp` then the mix-down; ffmpeg `cp`,
# amix into AAC stereo 48 kHz 192 kbit/s with the picture copied and the index first into a new
# file, then `mv` over the copy — the same copy on both sides. Both sides pinned to the same cores
# and alternated (bench/lib/compare.py): the line "ours/theirs CPU x · wall y · memory z", and
# both results' tracks.
#
# The finish row: two more movies of that length at the recorder's 6 Mbit/s floor, laid out as the
# engine leaves one while recording (fragments of half a second): the picture and the two sources,
# and the same with their live mix beside them (marked by its handler name, as the engine marks
# it). Each run starts from a fresh copy (untimed) and runs `mixdown-demo --finish`: the fast-start
# rewrite the engine's finish does, then the mix-down. "live" keeps the live mix alone in that one
# rewrite; "after" rewrites all three tracks, then decodes, sums and encodes the sound and copies
# the picture once more, as every recording's finish did before its mix was made live:
# "live/after CPU x · wall y · memory z".
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/lib/compare.sh" "$@"
set -- "${BENCH_ARGS[@]}"
minutes=${1:-10}
build=${BUILD_DIR:-$here/build}
demo=$build/tools/mixdown-demo
[ -x "$demo" ] || { echo "build first: $demo is missing" >&2; exit 1; }
cache=${BRIMLARK_BENCH_CACHE:-/tmp/brimlark-bench}
mkdir -p "$cache"
seconds=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }')
# `make_once FILE WHAT FFMPEG-ARGUMENTS…` makes FILE with ffmpeg unless the cache has it.
make_once() {
  local file=$1 what=$2
  shift 2
  [ -s "$file" ] && return
  echo "making $what (once)…"
  ffmpeg -hide_banner -loglevel error -y "$@" -f mp4 "$file.part"
  mv "$file.part" "$file"
}
sources=(-f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000
  -f lavfi -i sine=frequency=1000:sample_rate=48000 -t "$seconds" -map 0:v -map 1:a -map 2:a)
source_movie="$cache/two-tracks-${seconds}s.mp4"
# A low video bit rate keeps making it quick; the mix-down copies the video
# packets anyway, so their size barely matters.
make_once "$source_movie" "a ${seconds} s two-track movie" "${sources[@]}" \
  -c:v libx264 -preset ultrafast -b:v 500k -pix_fmt yuv420p -c:a aac -b:a 128k
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-mixdown-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

cat >"$work/ours" <<SH
#!/usr/bin/env bash
cp "$source_movie" "$work/ours.mp4" && exec "$demo" "$work/ours.mp4"
SH
cat >"$work/ffmpeg" <<SH
#!/usr/bin/env bash
cp "$source_movie" "$work/ffmpeg.mp4" && ffmpeg -hide_banner -loglevel error -y -i "$work/ffmpeg.mp4" \
  -filter_complex "[0:a:0][0:a:1]amix=inputs=2:normalize=0[a]" -map 0:v:0 -map "[a]" -c:v copy \
  -c:a aac -b:a 192k -ar 48000 -ac 2 -movflags +faststart "$work/ffmpeg.new.mp4" &&
  mv "$work/ffmpeg.new.mp4" "$work/ffmpeg.mp4"
SH
chmod +x "$work/ours" "$work/ffmpeg"

echo "mix-down of a ${seconds} s 1280x720 movie with two AAC tracks ($(du -m "$source_movie" | cut -f1) MB)," \
  "cores $(bench_cores_text)"
compare --label "mix-down against ffmpeg amix" --no-ssim --ours-out "$work/ours.mp4" --theirs-out "$work/ffmpeg.mp4" \
  --ours "$work/ours" --theirs "$work/ffmpeg"
tracks() { ffprobe -v error -show_entries stream=codec_name,channels,sample_rate -of csv=p=0 "$1" | tr '\n' ' '; }
echo "    tracks: ours $(tracks "$work/ours.mp4"); ffmpeg $(tracks "$work/ffmpeg.mp4")"

separate="$cache/recording-two-sources-${seconds}s.mp4"
live="$cache/recording-live-mix-${seconds}s.mp4"
fragments=(-movflags empty_moov+default_base_moof+frag_keyframe -frag_duration 500000)
make_once "$separate" "a ${seconds} s recording-like movie" "${sources[@]}" \
  -c:v libx264 -preset ultrafast -b:v 6M -maxrate 6M -bufsize 6M -g 60 -bf 0 -pix_fmt yuv420p \
  -c:a aac -b:a 192k -ac 2 "${fragments[@]}"
make_once "$live" "its live mix" -i "$separate" \
  -filter_complex "[0:a:0][0:a:1]amix=inputs=2:normalize=0[mix]" -map 0:v -map 0:a:0 -map 0:a:1 -map "[mix]" \
  -c:v copy -c:a:0 copy -c:a:1 copy -c:a:2 aac -b:a:2 192k -ac:a:2 2 \
  -metadata:s:a:2 "handler_name=Brimlark live mix of the sound tracks" "${fragments[@]}"
echo "finish of a ${seconds} s 1280x720 recording with two sources ($(du -m "$separate" | cut -f1) MB;" \
  "$(du -m "$live" | cut -f1) MB with the live mix), cores $(bench_cores_text), load $(cut -d' ' -f1-3 /proc/loadavg)"
compare --label "finish with the live mix against the mix afterwards" --names live,after --no-ssim \
  --ours-before "cp $live $work/live.mp4" --theirs-before "cp $separate $work/after.mp4" \
  --ours-out "$work/live.mp4" --theirs-out "$work/after.mp4" \
  --ours "$demo" --finish "$work/live.mp4" --theirs "$demo" --finish "$work/after.mp4"
echo "    tracks: live $(tracks "$work/live.mp4"); after $(tracks "$work/after.mp4")"
