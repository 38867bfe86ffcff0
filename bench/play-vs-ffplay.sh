#!/usr/bin/env bash
# bench/play-vs-ffplay.sh [SECONDS] — the player against ffplay doing the same work: a 60 s
# 1920x1080 30 fps movie with sound (H.264 + AAC), played for SECONDS (default 30) in a 1180x780
# window under Xvfb, its sound into the null sink. Both decode and draw every picture (ffplay with
# its window; never -nodisp, which skips the pictures). Prints CPU seconds and peak memory of
# `review-demo play` against `ffplay -autoexit -x 1180 -y 780` (and `mpv --vo=x11` when installed),
# our pictures shown and dropped, and the ratios. Goal: CPU at most 1.0x ffplay's, no picture
# dropped. Runs itself inside scripts/test-env.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${BRIMLARK_TEST_ENV:-}" ]; then
  exec "$here/scripts/test-env.sh" "$0" "$@"
fi
seconds=${1:-30}
build=${BUILD_DIR:-$here/build}
demo=$build/tools/review-demo
[ -x "$demo" ] || { echo "build first: $demo is missing" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
movie=$work/movie.mp4
ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=60" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" -c:v libx264 -preset veryfast -pix_fmt yuv420p \
  -g 60 -c:a aac -b:a 128k -movflags +faststart "$movie"

# measure NAME CMD… — runs CMD under /usr/bin/time -v, prints one row, sets NAME_cpu and NAME_rss.
measure() {
  local name=$1; shift
  /usr/bin/time -v -o "$work/$name.time" "$@" >"$work/$name.out" 2>"$work/$name.err" || {
    echo "$name failed:" >&2; tail -5 "$work/$name.err" >&2; exit 1; }
  local user sys rss
  user=$(sed -n 's/.*User time (seconds): //p' "$work/$name.time")
  sys=$(sed -n 's/.*System time (seconds): //p' "$work/$name.time")
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/$name.time")
  cpu=$(echo "$user + $sys" | bc)
  printf '%-8s cpu %6.2f s  peak memory %6.1f MB  %s\n' "$name" "$cpu" "$(echo "$rss / 1024" | bc -l)" \
    "$(tail -1 "$work/$name.out")"
  eval "${name}_cpu=$cpu; ${name}_rss=$rss"
}

echo "playing ${seconds} s of a 60 s 1920x1080 30 fps movie with sound in 1180x780, $(nproc) cores"
measure ours "$demo" play "$movie" --seconds "$seconds" --size 1180x780
measure ffplay ffplay -loglevel quiet -autoexit -x 1180 -y 780 -t "$seconds" "$movie"
if command -v mpv >/dev/null; then
  measure mpv mpv --really-quiet --vo=x11 --geometry=1180x780 --length="$seconds" "$movie"
fi
printf 'ratio ours/ffplay: cpu %.2f (goal <= 1.00)   peak memory %.2f\n' "$(echo "$ours_cpu / $ffplay_cpu" | bc -l)" \
  "$(echo "$ours_rss / $ffplay_rss" | bc -l)"
