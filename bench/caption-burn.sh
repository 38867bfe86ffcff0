#!/usr/bin/env bash
# bench/caption-burn.sh [--cores 0,1] [--runs 3] [--seconds 60] — the caption burn-in against the ffmpeg command burning the same captions:
# 60 s of 1920x1080 at 30 fps (testsrc2 with spoken words, made once and cached) with a caption track
# generated from its speech by `brimlark-dev captions generate`, through `brimlark-media captions-burn`;
# ffmpeg draws the same captions from an ASS file (`-vf subtitles=…`) at the same encoder settings
# (libx264 veryfast, High, no B-frames, the bit rate and key-frame spacing our copy's x264 options
# give, 30 fps, sound copied, +faststart; the option strings are checked equal). The movie is cut
# to --seconds. Both sides pinned to the same cores and alternated (bench/lib/compare.py): the line
# "ours/theirs CPU x · wall y · memory z", each file's size and SSIM against the source.
# Ours is the whole command with the move of its result to a known name (a rename in one folder).
# Goal: wall at most 0.8 of ffmpeg's.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/lib/compare.sh" "$@"
bench_seconds 60 "bench/caption-burn.sh [--cores LIST] [--runs N] [--seconds S]"
build=${BUILD_DIR:-$here/build}
tool=$build/tools/brimlark-media
dev=$build/tools/brimlark-dev
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The spoken movie and its caption track (made once), cut to the length asked for.
source "$here/bench/export-common.sh"
bench_caption_take "$work" "$seconds" "$dev"
captions=$work/take.captions.json
segments=$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["segments"]))' "$captions")

# The same captions as an ASS file: clean look (heavy white, thin dark outline), 49.68 px, 86 px up.
python3 - "$captions" "$work/take.ass" <<'PY'
import json, sys
track = json.load(open(sys.argv[1]))
def stamp(t):
    cs = int(round(t * 100)); return "%d:%02d:%02d.%02d" % (cs // 360000, cs // 6000 % 60, cs // 100 % 60, cs % 100)
with open(sys.argv[2], "w") as out:
    out.write("[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\n\n[V4+ Styles]\n"
              "Format: Name, Fontname, Fontsize, PrimaryColour, OutlineColour, Bold, BorderStyle, Outline, Shadow, "
              "Alignment, MarginL, MarginR, MarginV\n"
              "Style: Clean,DejaVu Sans,50,&H00FFFFFF,&HAD000000,1,1,1,0,2,269,269,86\n\n[Events]\n"
              "Format: Layer, Start, End, Style, Text\n")
    for s in track["segments"]:
        out.write("Dialogue: 0,%s,%s,Clean,%s\n" % (stamp(s["startTime"]), stamp(s["endTime"]), s["text"].replace("\n", " ")))
PY

export TMPDIR=$work
# Our copy's rate and key-frame spacing, from one burn outside the timing.
probe=$(pinned "$tool" captions-burn "$work/take.mp4")
options=$(x264_of "$probe")
rm -f "$probe"
kbits=$(sed -n 's/.* bitrate=\([0-9]*\) .*/\1/p' <<<" $options ")
keyint=$(sed -n 's/.* keyint=\([0-9]*\) .*/\1/p' <<<" $options ")
[ -n "$kbits" ] && [ -n "$keyint" ] || { echo "our copy carries no x264 bit rate: $options" >&2; exit 1; }

echo "caption burn-in of ${seconds} s 1920x1080 30 fps with $segments captions, cores $(bench_cores_text)"
compare --label "caption burn-in against ffmpeg subtitles (goal: wall <= 0.80)" --x264-same \
  --ours-out "$work/ours.mp4" --theirs-out "$work/ffmpeg.mp4" --reference "$work/take.mp4" \
  --ours bash -c 'out=$("$1" captions-burn "$2") && mv "$out" "$3"' _ "$tool" "$work/take.mp4" "$work/ours.mp4" \
  --theirs ffmpeg -nostdin -loglevel error -i "$work/take.mp4" -vf "subtitles=$work/take.ass" -r 30 \
  -c:v libx264 -preset veryfast -profile:v high -bf 0 -g "$keyint" -b:v "${kbits}k" -c:a copy \
  -movflags +faststart -y "$work/ffmpeg.mp4"
