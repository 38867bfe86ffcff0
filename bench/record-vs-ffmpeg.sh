#!/usr/bin/env bash
# bench/record-vs-ffmpeg.sh [--cores 0,1] [--runs 3] [--rows 30,audio,60] [SECONDS] — the recording engine against
# ffmpeg's x11grab doing the same work: SECONDS (default 20) of the 1920x1080 display at 30 fps
# with moving content on it (a new picture every frame), H.264 High (libx264 veryfast, no
# B-frames, key frame every 2 s) at the bit rate of the "high" quality (6,531,840 bit/s), into a
# fragmented MP4. Three rows: the picture alone, with system audio and the microphone (ours:
# both sources, mixed down when it stops; ffmpeg: the two PulseAudio sources as two AAC tracks),
# and the picture alone at 60 fps, the "highest" quality and the factory setting (17,418,240 bit/s,
# key frame every 2 s), against the SECONDS x 60 pictures the screen showed then.
# Both sides pinned to the same cores and alternated (bench/lib/compare.py): the line
# "ours/theirs CPU x · wall y · memory z · unique pictures a/b", each movie's unique pictures counted
# the same way for both (pictures that differ from the one before, by ffmpeg's mpdecimate), against
# the SECONDS x 30 the screen showed (at most: the player showing the moving content drops pictures
# itself on a busy machine): a ratio read beside the work each side kept. ffmpeg's inputs each get
# a thread queue of 1024. The x264 option strings are checked equal. Beside each side's unique
# pictures, its CPU per unique picture. --rows picks rows (30: the picture alone, audio: with both
# sources, 60: the picture alone at 60 fps); all three by default. Runs itself inside
# scripts/test-env.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${BRIMLARK_TEST_ENV:-}" ]; then
  exec "$here/scripts/test-env.sh" "$0" "$@"
fi
source "$here/bench/lib/compare.sh" "$@"
set -- "${BENCH_ARGS[@]}"
rows=30,audio,60
case ${1:-} in
  --rows) rows=$2; shift 2 ;;
  --rows=*) rows=${1#--rows=}; shift ;;
esac
row() { [[ ",$rows," == *",$1,"* ]]; }
seconds=${1:-20}
build=${BUILD_DIR:-$here/build}
demo=$build/tools/record-demo
[ -x "$demo" ] || { echo "build first: $demo is missing" >&2; exit 1; }
fps=30
bitrate=6531840   # RecordingQuality::bitRate(1920, 1080, 30, "high")
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-bench-XXXXXX")

# Moving content over the whole screen for the whole run (a new picture for every frame of the
# 60 fps row, so for every frame of the others too), on cores of its own when it can.
ffplay -loglevel quiet -an -noborder -left 0 -top 0 -x 1920 -y 1080 \
  -f lavfi "testsrc2=size=1920x1080:rate=60" >/dev/null 2>&1 &
player=$!
cleanup() { kill "$player" 2>/dev/null || true; wait "$player" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
sleep 2

# The look-ahead (none), constant rate and thread count ours gives x264 for live encoding, so the
# option strings match: one frame thread per core the recorder may use, at most 4 (a fixed 2 made
# every row on more cores fail the check).
usable=$(pinned nproc)
threads=$((usable < 4 ? usable : 4))
video=(-c:v libx264 -preset veryfast -profile:v high -bf 0 -g $((2 * fps)) -b:v $bitrate -pix_fmt yuv420p
  -threads $threads -x264-params rc-lookahead=0:sync-lookahead=0:force-cfr=1)
fragmented=(-movflags frag_keyframe+empty_moov+default_base_moof)
# Every ffmpeg input gets a deep queue (its own advice when it blocks): with the default one,
# its grab waits on its sound inputs and keeps about 96 of 600 pictures, far less work than ours.
queue=(-thread_queue_size 1024)
grab=(-f x11grab "${queue[@]}" -framerate $fps -video_size 1920x1080 -draw_mouse 1 -i "$DISPLAY")
if row 30 || row audio; then
  echo "recording ${seconds} s of 1920x1080 at ${fps} fps (${seconds}x${fps} = $((seconds * fps)) pictures shown)," \
    "libx264 veryfast, ${bitrate} bit/s, cores $(bench_cores_text)"
fi
if row 30; then
  compare --label "picture alone" --x264-same --no-ssim --unique-pictures --ours-out "$work/ours.mp4" --theirs-out "$work/ffmpeg.mp4" \
    --ours "$demo" "$work/ours.mp4" --seconds "$seconds" --quality high --no-system-audio --no-microphone \
    --theirs ffmpeg -nostdin -loglevel error "${grab[@]}" -t "$seconds" "${video[@]}" "${fragmented[@]}" \
    -y "$work/ffmpeg.mp4"
fi
if row audio; then
  compare --label "with system audio and microphone" --x264-same --no-ssim --unique-pictures \
    --ours-out "$work/ours-audio.mp4" --theirs-out "$work/ffmpeg-audio.mp4" \
    --ours "$demo" "$work/ours-audio.mp4" --seconds "$seconds" --quality high \
    --theirs ffmpeg -nostdin -loglevel error "${grab[@]}" -f pulse "${queue[@]}" -i @DEFAULT_MONITOR@ \
    -f pulse "${queue[@]}" -i @DEFAULT_SOURCE@ \
    -t "$seconds" -map 0:v -map 1:a -map 2:a "${video[@]}" -c:a aac -ar 48000 -b:a 192k "${fragmented[@]}" \
    -y "$work/ffmpeg-audio.mp4"
fi
row 60 || exit 0
fps60=60
bitrate60=17418240   # RecordingQuality::bitRate(1920, 1080, 60, "highest")
echo "recording ${seconds} s of 1920x1080 at ${fps60} fps (${seconds}x${fps60} = $((seconds * fps60)) pictures shown)," \
  "libx264 veryfast, ${bitrate60} bit/s, cores $(bench_cores_text)"
video60=(-c:v libx264 -preset veryfast -profile:v high -bf 0 -g $((2 * fps60)) -b:v $bitrate60 -pix_fmt yuv420p
  -threads $threads -x264-params rc-lookahead=0:sync-lookahead=0:force-cfr=1)
compare --label "picture alone, 60 fps" --x264-same --no-ssim --unique-pictures \
  --ours-out "$work/ours-60.mp4" --theirs-out "$work/ffmpeg-60.mp4" \
  --ours "$demo" "$work/ours-60.mp4" --seconds "$seconds" --quality highest --no-system-audio --no-microphone \
  --theirs ffmpeg -nostdin -loglevel error -f x11grab "${queue[@]}" -framerate $fps60 -video_size 1920x1080 \
  -draw_mouse 1 -i "$DISPLAY" -t "$seconds" "${video60[@]}" "${fragmented[@]}" -y "$work/ffmpeg-60.mp4"
