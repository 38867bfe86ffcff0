#!/usr/bin/env bash
# bench/content-analyze.sh — the content analysis of a 10-minute recording (a small
# 320x240 movie made once and cached) with a 10,000-line events file (one line in
# 100 a marker), pinned to one core, beside `ffprobe -v error -show_entries
# format=duration` on the same movie. Best of 5 wall-clock runs each; prints seconds
# and the ratio to the recording's length (goal <= 0.001 of real time, under 0.6 s,
# and no slower than ffprobe). The store goes to a throwaway data folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
tool=$build/tools/brimlark-dev
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
unset DISPLAY
cache=${XDG_CACHE_HOME:-$HOME/.cache}/brimlark-bench
mkdir -p "$cache"
movie=$cache/content-600s.mp4
if [ ! -s "$movie" ]; then
  echo "making the 10-minute input once: $movie"
  ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=320x240:rate=10:duration=600" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=600" -c:v libx264 -preset ultrafast \
    -pix_fmt yuv420p -c:a aac -b:a 64k -y "$movie.part.mp4"
  mv "$movie.part.mp4" "$movie"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
events=$work/rec.events.jsonl
python3 - "$events" <<'PY'
import sys
with open(sys.argv[1], "w") as out:
    out.write('{"kind":"recording.started","tsMs":0}\n')
    for i in range(1, 9999):
        ms = i * 60
        out.write('{"kind":"marker","tsMs":%d}\n' % ms if i % 100 == 0 else '{"kind":"idle","tsMs":%d}\n' % ms)
    out.write('{"kind":"recording.ended","tsMs":600000}\n')
PY
[ "$(wc -l <"$events")" -eq 10000 ] || { echo "events file is not 10,000 lines" >&2; exit 1; }

# Best of 5 wall-clock seconds of a command, with its output kept in $work/last.out.
best_of_5() {
  local best="" start end t
  for _ in 1 2 3 4 5; do
    start=$(date +%s.%N)
    taskset -c 0 "$@" >"$work/last.out"
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" -eq 1 ]; then best=$t; fi
  done
  echo "$best"
}

export XDG_DATA_HOME=$work/data
ours=$(best_of_5 "$tool" content analyze "$movie" --events "$events" --intent bugReport)
grep -q '"markerCount": 99' "$work/last.out" || { echo "unexpected record:" >&2; cat "$work/last.out" >&2; exit 1; }
ffprobe_time=$(best_of_5 ffprobe -v error -show_entries format=duration "$movie")
length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$movie")

echo "10-minute recording, 10,000-line events file, one core, best of 5"
printf 'ours (whole command): %.3f s, %.5f of real time (goal <= 0.001, under 0.6 s)\n' "$ours" \
  "$(echo "$ours / $length" | bc -l)"
printf 'ffprobe duration:     %.3f s, %.5f of real time\n' "$ffprobe_time" "$(echo "$ffprobe_time / $length" | bc -l)"
printf 'ratio ours/ffprobe:   %.2f (goal <= 1.0)\n' "$(echo "$ours / $ffprobe_time" | bc -l)"
