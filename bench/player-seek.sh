#!/usr/bin/env bash
# bench/player-seek.sh [--cores 0,1] [--runs 3] [COUNT] — the player's exact seeks against
# ffmpeg's: COUNT (default 50) random times in a 60 s 1920x1080 30 fps movie (H.264, a key
# frame every 2 s), the same times for both, whole process against whole process.
# Ours: bench_player_seek, one process that opens the player once and seeks to each time
# until its picture is shown. Theirs: one ffmpeg process doing all the seeks, through the
# concat demuxer (the movie once per time, `inpoint` the time, `outpoint` one frame on),
# which, like an exact seek, decodes from the key frame before each time to it.
# Both pinned to the same cores and alternated (bench/lib/compare.py): the line
# "ours/theirs CPU x · wall y · memory z". Our own per-seek median and p95 follow, for
# the player's sake (in-process figures, with nothing of ffmpeg's beside them).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/lib/compare.sh" "$@"
set -- "${BENCH_ARGS[@]}"
count=${1:-50}
build=${BUILD_DIR:-$here/build}
bench=$build/bench/bench_player_seek
[ -x "$bench" ] || { echo "build first: $bench is missing" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
movie=$work/movie.mp4
ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=60" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 60 -movflags +faststart "$movie"
# The same times every run (a fixed seed), to the millisecond, inside the movie.
mapfile -t times < <(awk -v n="$count" 'BEGIN { srand(45); for (i = 0; i < n; i++) printf "%.3f\n", rand() * 59.9 }')
for t in "${times[@]}"; do
  printf "file '%s'\ninpoint %s\noutpoint %.3f\n" "$movie" "$t" "$(echo "$t + 1/30" | bc -l)"
done >"$work/seeks.txt"

echo "$count exact seeks in a 60 s 1920x1080 30 fps movie, cores $(bench_cores_text)"
compare --label "$count seeks, one process each side" --keep "$work/kept" \
  --ours "$bench" "$movie" "${times[@]}" \
  --theirs ffmpeg -nostdin -loglevel error -f concat -safe 0 -i "$work/seeks.txt" -map 0:v -f null -
sed -n 's/^seek_ms //p' "$work/kept/ours.out" | sort -n |
  awk '{ v[NR] = $1 } END { printf "ours per seek (last run, in process): median %.1f ms, p95 %.1f ms\n", v[int((NR + 1) / 2)], v[int(NR * 0.95 + 0.999)] }'
