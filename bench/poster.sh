#!/usr/bin/env bash
# bench/poster.sh — the recording-complete card's poster (the picture at 1.0 s fitted into
# 800x800, upright) and duration of a 10-minute 1920x1080 30 fps recording (testsrc2 and a sine
# tone, made once and cached), against ffmpeg taking the same picture and ffprobe reading the
# duration. Best of 3 wall-clock runs each; prints the ratio ours/ffmpeg (goal at most 0.8).
# Run it also under `taskset -c 0,1`.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
tool=$build/tools/brimlark-media
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
cache=${XDG_CACHE_HOME:-$HOME/.cache}/brimlark-bench
mkdir -p "$cache"
take=$cache/poster-take.mp4
if [ ! -s "$take" ]; then
  echo "making the 10-minute input once: $take" >&2
  ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=600" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=600" -c:v libx264 -preset veryfast -crf 23 \
    -g 60 -pix_fmt yuv420p -c:a aac -b:a 128k -movflags +faststart -y "$take.part.mp4"
  mv "$take.part.mp4" "$take"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$here/bench/export-common.sh"

ours() { "$tool" poster "$take" --out "$work/ours.png"; }
theirs() {
  ffmpeg -nostdin -loglevel error -ss 1 -i "$take" -frames:v 1 \
    -vf scale=800:800:force_original_aspect_ratio=decrease -y "$work/ffmpeg.png"
  ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$take"
}

echo "poster and duration of 10 min 1920x1080 30 fps, best of 3, cores allowed: $(nproc)"
best ours "$work/ours.png" ours
best ffmpeg "$work/ffmpeg.png" theirs
echo "ours:   $(cat "$work/ours.out")"
echo "ffmpeg: $(tr '\n' ' ' <"$work/ffmpeg.out")"
printf 'ratio ours/ffmpeg: %.2f (goal <= 0.80)\n' "$(echo "$ours_time / $ffmpeg_time" | bc -l)"
