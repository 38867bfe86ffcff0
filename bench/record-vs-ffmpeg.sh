#!/usr/bin/env bash
# bench/record-vs-ffmpeg.sh [SECONDS] — the recording engine against ffmpeg's x11grab
# doing the same work: SECONDS (default 20) of the 1920x1080 display at 30 fps
# with moving content on it, H.264 High (libx264 veryfast, no B-frames, key frame
# every 2 s) at the bit rate of the "high" quality (6,531,840 bit/s), into a
# fragmented MP4. Prints CPU seconds, peak memory, frames written against frames
# expected, and the ratios ours/ffmpeg. Runs itself inside scripts/test-env.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${BRIMLARK_TEST_ENV:-}" ]; then
  exec "$here/scripts/test-env.sh" "$0" "$@"
fi
seconds=${1:-20}
build=${BUILD_DIR:-$here/build}
demo=$build/tools/record-demo
[ -x "$demo" ] || { echo "build first: $demo is missing" >&2; exit 1; }
fps=30
bitrate=6531840   # RecordingQuality::bitRate(1920, 1080, 30, "high")
expected=$((seconds * fps))
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-bench-XXXXXX")

# Moving content over the whole screen for the whole run.
ffplay -loglevel quiet -an -noborder -left 0 -top 0 -x 1920 -y 1080 \
  -f lavfi "testsrc2=size=1920x1080:rate=30" >/dev/null 2>&1 &
player=$!
cleanup() { kill "$player" 2>/dev/null || true; wait "$player" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
sleep 2

# measure NAME OUTPUT CMD… — runs CMD under /usr/bin/time -v, prints one row.
measure() {
  local name=$1 output=$2; shift 2
  /usr/bin/time -v -o "$work/$name.time" "$@" >"$work/$name.out" 2>"$work/$name.err" || {
    echo "$name failed:" >&2; tail -5 "$work/$name.err" >&2; exit 1; }
  local user sys rss frames
  user=$(sed -n 's/.*User time (seconds): //p' "$work/$name.time")
  sys=$(sed -n 's/.*System time (seconds): //p' "$work/$name.time")
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/$name.time")
  frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$output")
  cpu=$(echo "$user + $sys" | bc)
  # What each reports of lost pictures: ours its dropped frames, ffmpeg the
  # frames it duplicated or dropped to keep its constant rate.
  local lost
  lost=$(grep -o 'dropped by capture [0-9]*, dropped at the encoder [0-9]*' "$work/$name.err" | tail -1 || true)
  [ -n "$lost" ] || lost=$(tr '\r' '\n' <"$work/$name.err" | grep -o 'dup=[0-9]* drop=[0-9]*' | tail -1 || true)
  printf '%-22s cpu %6.2f s  peak memory %6.1f MB  frames %4d of %d  (%s)\n' "$name" "$cpu" \
    "$(echo "$rss / 1024" | bc -l)" "$frames" "$expected" "$lost"
  eval "${name//[^a-z]/_}_cpu=$cpu; ${name//[^a-z]/_}_rss=$rss"
}

echo "recording ${seconds} s of 1920x1080 at ${fps} fps, libx264 veryfast, ${bitrate} bit/s, $(nproc) cores"
measure "ours" "$work/ours.mp4" \
  "$demo" "$work/ours.mp4" --seconds "$seconds" --quality high --no-system-audio --no-microphone
measure "ffmpeg" "$work/ffmpeg.mp4" \
  ffmpeg -nostdin -loglevel info -stats -f x11grab -framerate $fps -video_size 1920x1080 -draw_mouse 1 -i "$DISPLAY" \
  -t "$seconds" -c:v libx264 -preset veryfast -profile:v high -bf 0 -g $((2 * fps)) -b:v $bitrate -pix_fmt yuv420p \
  -movflags frag_keyframe+empty_moov+default_base_moof -y "$work/ffmpeg.mp4"
printf 'ratio ours/ffmpeg: cpu %.2f   peak memory %.2f\n' "$(echo "$ours_cpu / $ffmpeg_cpu" | bc -l)" \
  "$(echo "$ours_rss / $ffmpeg_rss" | bc -l)"

# The whole engine as a recording runs: plus system audio and microphone (AAC).
measure "ours with both audio" "$work/ours-audio.mp4" \
  "$demo" "$work/ours-audio.mp4" --seconds "$seconds" --quality high
