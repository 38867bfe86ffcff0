#!/usr/bin/env bash
# bench/mixdown.sh [MINUTES] [RUNS]  — times the audio mix-down of a finished recording.
# Makes a MINUTES-long (default 10) 1280x720 movie with two audio tracks (the
# recorder's system-audio and microphone layout), mixes it in place with our
# code (tools/mixdown-demo), then does the same job with the ffmpeg command for
# reference, and prints seconds (best of RUNS, default 3), the share of real time
# and the ratio ours/ffmpeg.
# Not part of CI. The source movie is kept in $BRIMLARK_BENCH_CACHE (default
# /tmp/brimlark-bench) so later runs skip making it.
set -euo pipefail
cd "$(dirname "$0")/.."
MINUTES=${1:-10}
RUNS=${2:-3}
BUILD_DIR=${BUILD_DIR:-build}
CACHE=${BRIMLARK_BENCH_CACHE:-/tmp/brimlark-bench}

cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" --target mixdown-demo >/dev/null
demo="$BUILD_DIR/tools/mixdown-demo"

mkdir -p "$CACHE"
source_movie="$CACHE/two-tracks-${MINUTES}min.mp4"
if [ ! -s "$source_movie" ]; then
  echo "making a ${MINUTES}-minute two-track movie (once)…"
  # A low video bit rate keeps making it quick; the mix-down copies the video
  # packets anyway, so their size barely matters.
  ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i testsrc2=size=1280x720:rate=30 \
    -f lavfi -i sine=frequency=440:sample_rate=48000 \
    -f lavfi -i sine=frequency=1000:sample_rate=48000 \
    -t $((MINUTES * 60)) -map 0:v -map 1:a -map 2:a \
    -c:v libx264 -preset ultrafast -b:v 500k -pix_fmt yuv420p -c:a aac -b:a 128k \
    -f mp4 "$source_movie.part"
  mv "$source_movie.part" "$source_movie"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-mixdown-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
duration=$((MINUTES * 60))
now() { date +%s.%N; }

calc() { awk "BEGIN { print $* }"; }
min() { calc "($1 < $2) ? $1 : $2"; }
ours=1e9
reference=1e9
for _ in $(seq "$RUNS"); do
  cp "$source_movie" "$work/ours.mp4"
  start=$(now)
  beats=$("$demo" "$work/ours.mp4" | grep -c heartbeat || true)
  ours=$(min "$(calc "$(now) - $start")" "$ours")

  start=$(now)
  ffmpeg -hide_banner -loglevel error -y -i "$source_movie" \
    -filter_complex "[0:a:0][0:a:1]amix=inputs=2:normalize=0[a]" \
    -map 0:v:0 -map "[a]" -c:v copy -c:a aac -b:a 192k -ar 48000 -ac 2 -movflags +faststart \
    "$work/ffmpeg.mp4"
  reference=$(min "$(calc "$(now) - $start")" "$reference")
done

tracks=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$work/ours.mp4" | tr '\n' ' ')
printf 'movie:   %d min, 1280x720, two AAC tracks (%s MB)\n' "$MINUTES" "$(du -m "$source_movie" | cut -f1)"
printf 'best of %d runs\n' "$RUNS"
printf 'ours:    %6.2f s  (%.2f%% of real time, %d heartbeats; result: %s)\n' \
  "$ours" "$(calc "100 * $ours / $duration")" "$beats" "$tracks"
printf 'ffmpeg:  %6.2f s  (%.2f%% of real time)\n' "$reference" "$(calc "100 * $reference / $duration")"
printf 'ratio ours/ffmpeg: %.2f\n' "$(calc "$ours / $reference")"
