#!/usr/bin/env bash
# bench/mixdown.sh [--cores 0,1] [--runs 3] [MINUTES] — the audio mix-down of a finished recording
# against the ffmpeg command doing the same job. A MINUTES-long (default 10; a fraction such as
# 0.5 for a short check) 1280x720 movie with two audio tracks (the recorder's system-audio and
# microphone layout), made once into $BRIMLARK_BENCH_CACHE (default /tmp/brimlark-bench). Ours
# (tools/mixdown-demo) mixes in place, so each run of each side starts from its own fresh copy of
# the movie and leaves its result under that copy's name: ours `cp` then the mix-down; ffmpeg `cp`,
# amix into AAC stereo 48 kHz 192 kbit/s with the picture copied and the index first into a new
# file, then `mv` over the copy — the same copy on both sides. Both sides pinned to the same cores
# and alternated (bench/lib/compare.py): the line "ours/theirs CPU x · wall y · memory z", and
# both results' tracks.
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
source_movie="$cache/two-tracks-${seconds}s.mp4"
if [ ! -s "$source_movie" ]; then
  echo "making a ${seconds} s two-track movie (once)…"
  # A low video bit rate keeps making it quick; the mix-down copies the video
  # packets anyway, so their size barely matters.
  ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i testsrc2=size=1280x720:rate=30 \
    -f lavfi -i sine=frequency=440:sample_rate=48000 \
    -f lavfi -i sine=frequency=1000:sample_rate=48000 \
    -t "$seconds" -map 0:v -map 1:a -map 2:a \
    -c:v libx264 -preset ultrafast -b:v 500k -pix_fmt yuv420p -c:a aac -b:a 128k \
    -f mp4 "$source_movie.part"
  mv "$source_movie.part" "$source_movie"
fi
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
