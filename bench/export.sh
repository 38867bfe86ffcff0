#!/usr/bin/env bash
# bench/export.sh [--cores 0,1] [--runs 3] [--seconds 60] — the export engine against the ffmpeg
# command doing the same work, on a 1280x800 30 fps movie (testsrc2 and a 440 Hz tone, made once
# and cached, cut to --seconds), both encoded with the same settings (libx264 veryfast, High, no
# B-frames, key frame every 2 s, our bit rate; AAC stereo 48 kHz 192 kbit/s; the x264 option
# strings are checked equal):
#   1. youtube: filled to 1920x1080 against scale=1920:1200,crop=1920:1080 (goal: wall <= 0.8);
#   2. tiktok, framed at 1080x1920 (solid background, rounded card with its shadow) against a
#      filter graph of the same look (goal: wall <= 0.5). The fair graph: the background with the
#      shadow and the card's mask are pictures rendered once before the runs (ours renders its own
#      inside each run), decoded once (`loop` repeats the decoded frame; `-loop 1` would decode
#      the PNG again for every frame), and composed in 4:2:0 with no RGB conversion per frame;
#   3. file, with 30 caption segments, beside ffmpeg's subtitles filter (figures only).
# Both sides pinned to the same cores and alternated (bench/lib/compare.py): per case the line
# "ours/theirs CPU x · wall y · memory z", each file's size and SSIM. Without a display, so no
# screen shapes anything.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/lib/compare.sh" "$@"
bench_seconds 60 "bench/export.sh [--cores LIST] [--runs N] [--seconds S]"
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
# Our exports are named after the recording: "rec.<destination>.mp4".
input=$(bench_cut "$input" "$seconds" "$work/rec.mp4")
encode=(-c:v libx264 -preset veryfast -profile:v high -bf 0 -g 60 -c:a aac -ac 2 -ar 48000 -b:a 192k
  -movflags +faststart)
# The bit rate ours printed: "preset NAME WxH, bit rate N bit/s".
rate_of() { sed -n 's/.*bit rate \([0-9]*\) bit\/s/\1/p' "$1"; }

# probe ARGS… — one export of ours outside the timing, for the figures it prints (bit rate, card).
probe() { pinned "$tool" export "$input" --out "$work/probe" "$@" >"$work/probe.out"; rm -rf "$work/probe"; }

echo "exports of ${seconds} s 1280x800 30 fps, cores $(bench_cores_text)"

probe --dest youtube
rate=$(rate_of "$work/probe.out")
# SSIM against the other side's: the filled picture is cropped, so the source is another shape.
compare --label "youtube, filled (goal: wall <= 0.80)" --x264-same \
  --ours-out "$work/out/rec.youtube.mp4" --theirs-out "$work/fill.mp4" \
  --ours "$tool" export "$input" --dest youtube --out "$work/out" \
  --theirs ffmpeg -nostdin -loglevel error -i "$input" -vf "scale=1920:1200,crop=1920:1080" \
  "${encode[@]}" -b:v "$rate" -y "$work/fill.mp4"

cat >"$work/style.json" <<JSON
{"enabled":true,"background":{"kind":"solid","value":"#FF7E5F"},"padding":0.06,"cornerRadius":0.025,
 "shadow":true,"layout":"centered","scale":1}
JSON
probe --dest tiktok --frame "$work/style.json"
rate=$(rate_of "$work/probe.out")
read -r cx cy cw ch cr < <(sed -n 's/^card \([0-9]*\),\([0-9]*\) \([0-9]*\)x\([0-9]*\) radius \([0-9]*\)/\1 \2 \3 \4 \5/p' "$work/probe.out")
# 4:2:0 layers take even sizes: an odd side loses its last pixel column or row on ffmpeg's side.
cw=$((cw / 2 * 2)); ch=$((ch / 2 * 2))
# The card's rounded coverage, and the backdrop rendered once: the background with the card's
# shadow (that coverage blurred, 22 % black, moved down).
ffmpeg -nostdin -loglevel error -f lavfi -i "color=c=black:s=${cw}x${ch}:d=1,format=gray" -frames:v 1 \
  -vf "geq=lum='255*lte(hypot(max(0\,max($cr-X\,X-($cw-1-$cr)))\,max(0\,max($cr-Y\,Y-($ch-1-$cr))))\,$cr)'" \
  -y "$work/card.png"
pad=$(( cx > 40 ? 40 : cx ))
ffmpeg -nostdin -loglevel error -i "$work/card.png" -filter_complex "
[0:v]format=gray,pad=$((cw + 2 * pad)):$((ch + 2 * pad)):$pad:$pad:black,gblur=sigma=10,lut=y=val*0.22[sm];
color=c=black:s=$((cw + 2 * pad))x$((ch + 2 * pad)),format=rgba[ink];[ink][sm]alphamerge[sh];
color=c=0xFF7E5F:s=1080x1920,format=rgba[bg];[bg][sh]overlay=x=$((cx - pad)):y=$((cy - pad + 9)):format=rgb" \
  -frames:v 1 -y "$work/backdrop.png"
# Each picture input decoded once, converted once, then repeated by `loop` at 30 fps. A picture input
# runs at 25 fps unless told (-framerate), and the overlay takes the backdrop's rate: without it ffmpeg
# wrote 25 fps, leaving out every sixth picture that ours encodes.
graph="[1:v]format=yuv420p,loop=loop=-1:size=1,setpts=N/30/TB[bg];
[2:v]format=gray,loop=loop=-1:size=1,setpts=N/30/TB[cm];
[0:v]scale=${cw}:${ch}:flags=bilinear,format=yuva420p[ws];[ws][cm]alphamerge[wr];
[bg][wr]overlay=x=${cx}:y=${cy}:format=yuv420:shortest=1[out]"
compare --label "tiktok, framed (goal: wall <= 0.50)" --x264-same \
  --ours-out "$work/out/rec.tiktok.mp4" --theirs-out "$work/framed.mp4" \
  --ours "$tool" export "$input" --dest tiktok --out "$work/out" --frame "$work/style.json" \
  --theirs ffmpeg -nostdin -loglevel error -i "$input" -framerate 30 -i "$work/backdrop.png" -framerate 30 \
  -i "$work/card.png" \
  -filter_complex "$graph" -map "[out]" -map 0:a -t "$seconds" "${encode[@]}" -b:v "$rate" -y "$work/framed.mp4"

python3 - "$work" "$seconds" <<'PY'
import json, sys
work, seconds = sys.argv[1], float(sys.argv[2])
segments, srt = [], []
def stamp(t):
    return "%02d:%02d:%02d,%03d" % (t // 3600, t // 60 % 60, t % 60, round(t * 1000) % 1000)
for i in range(30):
    # 30 captions over the movie's length (2 s apart over 60 s).
    start = i * seconds / 30
    end = start + seconds / 30 * 0.9
    text = "Caption number %d on the screen" % (i + 1)
    segments.append({"startTime": start, "endTime": end, "text": text, "words": [], "emphasizedWords": [],
                     "position": "lowerThird", "animationType": "fade"})
    srt.append("%d\n%s --> %s\n%s\n" % (i + 1, stamp(start), stamp(end), text))
track = {"id": "BENCH", "recordingId": "bench", "enabled": True, "stylePreset": "clean", "language": "en_US",
         "segments": segments, "createdAt": "2026-01-01T00:00:00Z", "updatedAt": "2026-01-01T00:00:00Z"}
json.dump(track, open(work + "/captions.json", "w"))
open(work + "/captions.srt", "w").write("\n".join(srt))
PY
probe --dest file --captions "$work/captions.json"
rate=$(rate_of "$work/probe.out")
compare --label "file, captioned (figures only)" --x264-same --reference "$input" \
  --ours-out "$work/out/rec.file.mp4" --theirs-out "$work/subtitled.mp4" \
  --ours "$tool" export "$input" --dest file --out "$work/out" --captions "$work/captions.json" \
  --theirs ffmpeg -nostdin -loglevel error -i "$input" -vf "subtitles=$work/captions.srt" \
  "${encode[@]}" -b:v "$rate" -y "$work/subtitled.mp4"
