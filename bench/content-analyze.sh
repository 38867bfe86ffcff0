#!/usr/bin/env bash
# bench/content-analyze.sh [--cores 0] [--runs 5] — the content analysis of a 10-minute
# recording (a small 320x240 movie made once and cached) with a 10,000-line events file
# (one line in 100 a marker), beside `ffprobe -v error -show_entries format=duration` on
# the same movie, whole process against whole process. Both pinned to the same cores (one
# core, 0, unless --cores says otherwise) and alternated (bench/lib/compare.py), 5 runs a
# side by default: the line "ours/theirs CPU x · wall y · memory z", and our median wall
# time against the recording's length (goal <= 0.001 of real time, under 0.6 s, and no
# slower than ffprobe). The store goes to a throwaway data folder. Each run takes well
# under a second, so the 10 minutes stay: they are what the goal is stated for.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs_given=
for arg in "$@"; do case $arg in --runs|--runs=*) runs_given=1 ;; esac; done
source "$here/bench/lib/compare.sh" "$@"
set -- "${BENCH_ARGS[@]}"
[ $# -eq 0 ] || { echo "usage: bench/content-analyze.sh [--cores LIST] [--runs N]" >&2; exit 2; }
BENCH_CORES=${BENCH_CORES:-0}
[ -n "$runs_given" ] || BENCH_RUNS=5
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

export XDG_DATA_HOME=$work/data
length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$movie")
echo "10-minute recording, 10,000-line events file, cores $(bench_cores_text)"
compare --label "content analysis against ffprobe duration (goal: wall <= 1.00)" --keep "$work/kept" \
  --json "$work/result.json" \
  --ours "$tool" content analyze "$movie" --events "$events" --intent bugReport \
  --theirs ffprobe -v error -show_entries format=duration "$movie"
grep -q '"markerCount": 99' "$work/kept/ours.out" || { echo "unexpected record:" >&2; cat "$work/kept/ours.out" >&2; exit 1; }
ours=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["ours"]["wall"])' "$work/result.json")
printf '    ours (whole command, median): %.3f s, %.5f of real time (goal <= 0.001, under 0.6 s)\n' "$ours" \
  "$(echo "$ours / $length" | bc -l)"
