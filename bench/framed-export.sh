#!/usr/bin/env bash
# bench/framed-export.sh — a framed window recording exported as one movie against
# an ffmpeg filter graph of the same look: the 60 s 1920x1080 30 fps movie of
# bench/web-compress.sh as the window, a 60 s 640x480 camera movie, framed on
# the 2266x1274 canvas (solid background, rounded card, round mirrored bubble;
# the masks pre-rendered for ffmpeg), both encoded with the same settings
# (libx264 veryfast, High, no B-frames, key frame every 2 s, our bit rate; AAC
# stereo 48 kHz 192 kbit/s). Best of 3 wall-clock runs each; prints the ratio
# ours/ffmpeg (goal at most 0.5). Run it also under `taskset -c 0,1`. Without a
# display, so the canvas takes the 16:9 shape.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
tool=$build/tools/brimlark-media
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
unset DISPLAY
cache=${XDG_CACHE_HOME:-$HOME/.cache}/brimlark-bench
mkdir -p "$cache"
source "$here/bench/export-common.sh"
window=$(bench_window_movie)
camera=$cache/framed-camera.mov
if [ ! -s "$camera" ]; then
  echo "making the 60 s camera movie once: $camera"
  ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc=size=640x480:rate=30:duration=60" -c:v libx264 \
    -preset veryfast -crf 23 -pix_fmt yuv420p -y "$camera.part.mov"
  mv "$camera.part.mov" "$camera"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

cat >"$work/capture.json" <<JSON
{"kind":"recording","path":"$window","fileName":"$(basename "$window")","folder":"$(dirname "$window")",
 "contentType":"video/mp4","createdAt":"2026-01-01T00:00:00Z","size":0,"source":"window",
 "uploadStatus":"idle","uploadError":"","shareUrl":"","shareVisibility":"","teamId":"","transcriptPath":"",
 "audioWarnings":[],"tags":[],"webcamVideoPath":"$camera",
 "recordingOptions":{"sourceKind":"window","systemAudioEnabled":false,"microphoneEnabled":true,
  "microphoneDeviceId":"default","webcamEnabled":true,"webcamDeviceId":"default","webcamPosition":"bottom-right",
  "webcamSize":240,"webcamShape":"circle","webcamStartOffset":0,"videoQuality":"high","webcamQuality":"720p",
  "compressionEnabled":false,"compressionAmount":0,"transcriptionEnabled":false,
  "frameStyle":{"enabled":true,"background":{"kind":"solid","value":"#FF7E5F"},"padding":0.06,
   "cornerRadius":0.025,"shadow":false}}}
JSON


echo "framed export of 60 s 1920x1080 30 fps with a 640x480 camera, best of 3, cores allowed: $(nproc)"
best ours "$work/ours.mp4" "$tool" framed --capture "$work/capture.json" --out "$work/ours.mp4"
cat "$work/ours.out"

# The geometry ours printed: "card X,Y WxH radius R", "bubble …", "render size WxH", "bit rate N bit/s".
read -r cx cy cw ch cr < <(sed -n 's/^card \([0-9]*\),\([0-9]*\) \([0-9]*\)x\([0-9]*\) radius \([0-9]*\)/\1 \2 \3 \4 \5/p' "$work/ours.out")
read -r bx by bw bh br < <(sed -n 's/^bubble \([0-9]*\),\([0-9]*\) \([0-9]*\)x\([0-9]*\) radius \([0-9]*\)/\1 \2 \3 \4 \5/p' "$work/ours.out")
read -r rw rh < <(sed -n 's/^render size \([0-9]*\)x\([0-9]*\)/\1 \2/p' "$work/ours.out")
rate=$(sed -n 's/^bit rate \([0-9]*\) bit\/s/\1/p' "$work/ours.out")
# A rounded rectangle's coverage as a grey picture: inside when within R of the inner rectangle.
mask() {
  ffmpeg -nostdin -loglevel error -f lavfi -i "color=c=black:s=$1x$2:d=1,format=gray" -frames:v 1 \
    -vf "geq=lum='255*lte(hypot(max(0\,max($3-X\,X-($1-1-$3)))\,max(0\,max($3-Y\,Y-($2-1-$3))))\,$3)'" \
    -y "$4"
}
mask "$cw" "$ch" "$cr" "$work/card.png"
mask "$bw" "$bh" "$br" "$work/bubble.png"
camw=$(( (bh * 640 + 479) / 480 ))
graph="color=c=0xFF7E5F:s=${rw}x${rh}:r=30[bg];
[0:v]scale=${cw}:${ch}:flags=bilinear,format=rgba[ws];[2:v]format=gray[cm];[ws][cm]alphamerge[wr];
[bg][wr]overlay=x=${cx}:y=${cy}:shortest=1[b1];
[1:v]hflip,scale=${camw}:${bh}:flags=bilinear,crop=${bw}:${bh},format=rgba[cs];[3:v]format=gray[bm];
[cs][bm]alphamerge[cr];[b1][cr]overlay=x=${bx}:y=${by}:eof_action=pass,format=yuv420p[out]"
best ffmpeg "$work/ffmpeg.mp4" ffmpeg -nostdin -loglevel error -i "$window" -i "$camera" -loop 1 -i "$work/card.png" \
  -loop 1 -i "$work/bubble.png" -filter_complex "$graph" -map "[out]" -map 0:a -t 60 -c:v libx264 -preset veryfast \
  -profile:v high -bf 0 -g 60 -b:v "$rate" -c:a aac -ac 2 -ar 48000 -b:a 192k -movflags +faststart -y "$work/ffmpeg.mp4"
printf 'ratio ours/ffmpeg: time %.2f (goal <= 0.50)\n' "$(echo "$ours_time / $ffmpeg_time" | bc -l)"
