#!/usr/bin/env bash
# bench/export.sh — the export engine against the ffmpeg command doing the same
# work, on a 60 s 1280x800 30 fps movie (testsrc2 and a 440 Hz tone, made once
# and cached), both encoded with the same settings (libx264 veryfast, High, no
# B-frames, key frame every 2 s, our bit rate; AAC stereo 48 kHz 192 kbit/s):
#   1. youtube: filled to 1920x1080 against scale=1920:1200,crop=1920:1080 (goal <= 0.8);
#   2. tiktok, framed at 1080x1920 (solid background, rounded card with its
#      shadow) against a filter graph of the same look with the masks
#      pre-rendered for ffmpeg (goal <= 0.5);
#   3. file, with 30 caption segments, beside ffmpeg's subtitles filter (figures only).
# Best of 3 wall-clock runs each. Run it also under `taskset -c 0,1`. Without a
# display, so no screen shapes anything.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
tool=$build/tools/brimlark-media
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
unset DISPLAY
cache=${XDG_CACHE_HOME:-$HOME/.cache}/brimlark-bench
mkdir -p "$cache"
source "$here/bench/export-common.sh"
input=$cache/export-1280x800.mp4
if [ ! -s "$input" ]; then
  echo "making the 60 s input once: $input"
  ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=1280x800:rate=30:duration=60" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" -c:v libx264 -preset fast -crf 20 \
    -pix_fmt yuv420p -c:a aac -b:a 192k -y "$input.part.mp4"
  mv "$input.part.mp4" "$input"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
encode=(-c:v libx264 -preset veryfast -profile:v high -bf 0 -g 60 -c:a aac -ac 2 -ar 48000 -b:a 192k
  -movflags +faststart)
# The bit rate ours printed: "preset NAME WxH, bit rate N bit/s".
rate_of() { sed -n 's/.*bit rate \([0-9]*\) bit\/s/\1/p' "$1"; }

echo "exports of 60 s 1280x800 30 fps, best of 3, cores allowed: $(nproc)"

echo "-- youtube, filled"
best ours "$work/out/rec.youtube.mp4" "$tool" export "$input" --dest youtube --out "$work/out"
rate=$(rate_of "$work/ours.out")
best ffmpeg "$work/fill.mp4" ffmpeg -nostdin -loglevel error -i "$input" -vf "scale=1920:1200,crop=1920:1080" \
  "${encode[@]}" -b:v "$rate" -y "$work/fill.mp4"
printf 'ratio ours/ffmpeg: time %.2f (goal <= 0.80)\n' "$(echo "$ours_time / $ffmpeg_time" | bc -l)"

echo "-- tiktok, framed"
cat >"$work/style.json" <<JSON
{"enabled":true,"background":{"kind":"solid","value":"#FF7E5F"},"padding":0.06,"cornerRadius":0.025,
 "shadow":true,"layout":"centered","scale":1}
JSON
best ours "$work/out/rec.tiktok.mp4" "$tool" export "$input" --dest tiktok --out "$work/out" --frame "$work/style.json"
rate=$(rate_of "$work/ours.out")
read -r cx cy cw ch cr < <(sed -n 's/^card \([0-9]*\),\([0-9]*\) \([0-9]*\)x\([0-9]*\) radius \([0-9]*\)/\1 \2 \3 \4 \5/p' "$work/ours.out")
# The card's rounded coverage, and its shadow: that coverage blurred, 22 % black, moved down.
ffmpeg -nostdin -loglevel error -f lavfi -i "color=c=black:s=${cw}x${ch}:d=1,format=gray" -frames:v 1 \
  -vf "geq=lum='255*lte(hypot(max(0\,max($cr-X\,X-($cw-1-$cr)))\,max(0\,max($cr-Y\,Y-($ch-1-$cr))))\,$cr)'" \
  -y "$work/card.png"
pad=$(( cx > 40 ? 40 : cx ))
ffmpeg -nostdin -loglevel error -i "$work/card.png" -frames:v 1 \
  -vf "pad=$((cw + 2 * pad)):$((ch + 2 * pad)):$pad:$pad:black,gblur=sigma=10,format=gray,lut=y=val*0.22" \
  -y "$work/shadow.png"
graph="color=c=0xFF7E5F:s=1080x1920:r=30[bg];
color=c=black:s=$((cw + 2 * pad))x$((ch + 2 * pad)):r=30,format=rgba[sb];[2:v]format=gray[sm];[sb][sm]alphamerge[sh];
[bg][sh]overlay=x=$((cx - pad)):y=$((cy - pad + 9))[b0];
[0:v]scale=${cw}:${ch}:flags=bilinear,format=rgba[ws];[1:v]format=gray[cm];[ws][cm]alphamerge[wr];
[b0][wr]overlay=x=${cx}:y=${cy}:shortest=1,format=yuv420p[out]"
best ffmpeg "$work/framed.mp4" ffmpeg -nostdin -loglevel error -i "$input" -loop 1 -i "$work/card.png" \
  -loop 1 -i "$work/shadow.png" -filter_complex "$graph" -map "[out]" -map 0:a -t 60 "${encode[@]}" -b:v "$rate" \
  -y "$work/framed.mp4"
printf 'ratio ours/ffmpeg: time %.2f (goal <= 0.50)\n' "$(echo "$ours_time / $ffmpeg_time" | bc -l)"

echo "-- file, captioned (figures only)"
python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
segments, srt = [], []
def stamp(t):
    return "%02d:%02d:%02d,%03d" % (t // 3600, t // 60 % 60, t % 60, round(t * 1000) % 1000)
for i in range(30):
    start, end = i * 2.0, i * 2.0 + 1.8
    text = "Caption number %d on the screen" % (i + 1)
    segments.append({"startTime": start, "endTime": end, "text": text, "words": [], "emphasizedWords": [],
                     "position": "lowerThird", "animationType": "fade"})
    srt.append("%d\n%s --> %s\n%s\n" % (i + 1, stamp(start), stamp(end), text))
track = {"id": "BENCH", "recordingId": "bench", "enabled": True, "stylePreset": "clean", "language": "en_US",
         "segments": segments, "createdAt": "2026-01-01T00:00:00Z", "updatedAt": "2026-01-01T00:00:00Z"}
json.dump(track, open(work + "/captions.json", "w"))
open(work + "/captions.srt", "w").write("\n".join(srt))
PY
best ours "$work/out/rec.file.mp4" "$tool" export "$input" --dest file --out "$work/out" --captions "$work/captions.json"
rate=$(rate_of "$work/ours.out")
best ffmpeg "$work/subtitled.mp4" ffmpeg -nostdin -loglevel error -i "$input" -vf "subtitles=$work/captions.srt" \
  "${encode[@]}" -b:v "$rate" -y "$work/subtitled.mp4"
printf 'ratio ours/ffmpeg: time %.2f (figures only)\n' "$(echo "$ours_time / $ffmpeg_time" | bc -l)"
