#!/usr/bin/env bash
# bench/player-seek.sh [COUNT] — the player's exact seeks against ffmpeg's: COUNT (default 50)
# random times in a 60 s 1920x1080 30 fps movie (H.264, a key frame every 2 s), the same times for
# both. Ours: each seek timed until its picture is shown (bench_player_seek, one open player).
# Peer: `ffmpeg -ss T -i movie -frames:v 1 -f null -` for each time. Prints median and p95 of each
# and the ratios. Goal: ours at most 0.8x the peer.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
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

"$bench" "$movie" "${times[@]}" >"$work/ours.txt"
sed -n 's/^seek_ms //p' "$work/ours.txt" >"$work/ours.ms"
for t in "${times[@]}"; do
  start=$(date +%s%N)
  ffmpeg -nostdin -loglevel error -ss "$t" -i "$movie" -frames:v 1 -f null -
  echo "scale=2; ($(date +%s%N) - $start) / 1000000" | bc
done >"$work/ffmpeg.ms"

# stats FILE — "median p95" of the numbers in FILE.
stats() { sort -n "$1" | awk '{ v[NR] = $1 } END { m = v[int((NR + 1) / 2)]; p = v[int(NR * 0.95 + 0.999)]; print m, p }'; }
read -r ours_median ours_p95 < <(stats "$work/ours.ms")
read -r peer_median peer_p95 < <(stats "$work/ffmpeg.ms")
echo "$count exact seeks in a 60 s 1920x1080 30 fps movie, $(nproc) cores"
printf '%-8s median %7.1f ms  p95 %7.1f ms\n' ours "$ours_median" "$ours_p95"
printf '%-8s median %7.1f ms  p95 %7.1f ms\n' ffmpeg "$peer_median" "$peer_p95"
printf 'ratio ours/ffmpeg: median %.2f  p95 %.2f (goal <= 0.80)\n' "$(echo "$ours_median / $peer_median" | bc -l)" \
  "$(echo "$ours_p95 / $peer_p95" | bc -l)"
