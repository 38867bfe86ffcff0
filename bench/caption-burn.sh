#!/usr/bin/env bash
# bench/caption-burn.sh — the caption burn-in against the ffmpeg command burning the same captions:
# 60 s of 1920x1080 at 30 fps (testsrc2 with spoken words, made once and cached) with a caption track
# generated from its speech by `brimlark-dev captions generate`, through `brimlark-media captions-burn`;
# ffmpeg draws the same captions from an ASS file (`-vf subtitles=…`) at the same encoder settings
# (libx264 veryfast, no B-frames, the bit rate our copy used, 30 fps, sound copied, +faststart).
# Best of 3 wall-clock runs each, with the CPU time of that run; prints the ratios ours/ffmpeg
# (goal: time at most 0.8). Run it also under `taskset -c 0,1`.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
tool=$build/tools/brimlark-media
dev=$build/tools/brimlark-dev
for t in "$tool" "$dev"; do [ -x "$t" ] || { echo "build first: $t is missing" >&2; exit 1; }; done
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The spoken 60 s movie and its caption track, made once.
cache=${XDG_CACHE_HOME:-$HOME/.cache}/brimlark-bench
mkdir -p "$cache"
input=$cache/caption-burn-in.mp4
captions=$cache/caption-burn-in.captions.json
if [ ! -s "$input" ] || [ ! -s "$captions" ]; then
  echo "making the 60 s spoken input and its captions once: $input" >&2
  text="Welcome to the caption benchmark. Today we record the screen and talk about the new release. \
The timeline shows every clip, and the captions follow the words as they are spoken. \
We open the settings, choose a template, and move the captions a little higher. \
Then we export the recording and share it with the team. Thank you for watching this short demo."
  espeak-ng -s 120 -w "$work/speech.wav" "$text $text"
  ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=60" \
    -i "$work/speech.wav" -filter_complex "[1:a]aresample=48000,apad[a]" -map 0:v -map "[a]" -t 60 \
    -c:v libx264 -preset fast -crf 20 -pix_fmt yuv420p -c:a aac -b:a 192k -y "$work/in.mp4"
  "$dev" captions generate "$work/in.mp4" --preset clean >/dev/null
  mv "$work/in.captions.json" "$captions"
  mv "$work/in.mp4" "$input"
fi
cp "$input" "$work/take.mp4"
cp "$captions" "$work/take.captions.json"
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

# best NAME OUTPUT CMD… — three runs; keeps the fastest wall time with its CPU time (user + system).
best() {
  local name=$1 output=$2; shift 2
  local fastest="" cpu=""
  for _ in 1 2 3; do
    rm -f "$output"
    /usr/bin/time -f "%e %U %S" -o "$work/$name.time" "$@" >"$work/$name.out" 2>"$work/$name.err" ||
      { echo "$name failed:" >&2; tail -5 "$work/$name.err" >&2; exit 1; }
    read -r wall user sys <"$work/$name.time"
    if [ -z "$fastest" ] || [ "$(echo "$wall < $fastest" | bc -l)" = 1 ]; then
      fastest=$wall; cpu=$(echo "$user + $sys" | bc -l)
    fi
    [ -s "$output" ] || output=$(head -1 "$work/$name.out")
  done
  printf '%-8s wall %7.2f s   cpu %7.2f s   %10d bytes\n' "$name" "$fastest" "$cpu" "$(stat -c %s "$output")"
  eval "${name}_time=$fastest; ${name}_cpu=$cpu"
}

echo "caption burn-in of 60 s 1920x1080 30 fps with $segments captions, best of 3, cores allowed: $(nproc)"
export TMPDIR=$work
best ours "$work/none" "$tool" captions-burn "$work/take.mp4"
ours_file=$(head -1 "$work/ours.out")
rate=$(ffprobe -v error -select_streams v:0 -show_entries stream=bit_rate -of csv=p=0 "$ours_file")
best ffmpeg "$work/ffmpeg.mp4" ffmpeg -nostdin -loglevel error -i "$work/take.mp4" \
  -vf "subtitles=$work/take.ass" -r 30 -c:v libx264 -preset veryfast -bf 0 -b:v "$rate" -c:a copy \
  -movflags +faststart -y "$work/ffmpeg.mp4"
printf 'ratio ours/ffmpeg: wall %.2f (goal <= 0.80)   cpu %.2f\n' \
  "$(echo "$ours_time / $ffmpeg_time" | bc -l)" "$(echo "$ours_cpu / $ffmpeg_cpu" | bc -l)"
