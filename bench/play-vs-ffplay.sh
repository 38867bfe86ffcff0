#!/usr/bin/env bash
# bench/play-vs-ffplay.sh [--cores 0,1] [--runs 3] [SECONDS] — the player against ffplay doing the
# same work: a SECONDS-long (default 30) 1920x1080 30 fps movie with sound (H.264 + AAC), played
# to its end in a 1180x780 window under Xvfb, its sound into the null sink. Both decode and draw
# every picture (ffplay with its window; never -nodisp, which skips the pictures): `review-demo
# play` against `ffplay -autoexit -x 1180 -y 780` (and `mpv --vo=x11` when installed), whole
# process against whole process. Both play the whole movie: ours' --seconds is a wall-clock limit
# counted from the start (given with room to spare here), ffplay's -t a length of the movie, so
# cutting both at SECONDS left ours fewer pictures to show on a busy machine. Both sides pinned to the same cores and alternated
# (bench/lib/compare.py): the line "ours/theirs CPU x · wall y · memory z" (wall is the movie's
# length and each player's start and end on both sides; CPU and memory are the figures), then our
# pictures shown and dropped in the last run, against the SECONDS x 30 in the movie. Goal: CPU at most 1.0x ffplay's, no picture dropped. Runs itself inside
# scripts/test-env.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${BRIMLARK_TEST_ENV:-}" ]; then
  exec "$here/scripts/test-env.sh" "$0" "$@"
fi
source "$here/bench/lib/compare.sh" "$@"
set -- "${BENCH_ARGS[@]}"
seconds=${1:-30}
build=${BUILD_DIR:-$here/build}
demo=$build/tools/review-demo
[ -x "$demo" ] || { echo "build first: $demo is missing" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
movie=$work/movie.mp4
ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$seconds" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" -c:v libx264 -preset veryfast -pix_fmt yuv420p \
  -g 60 -c:a aac -b:a 128k -movflags +faststart "$movie"

echo "playing a ${seconds} s 1920x1080 30 fps movie with sound ($((seconds * 30)) pictures) in 1180x780, cores $(bench_cores_text)"
# Ours stops at the movie's end; the limit is only there so a stall cannot hang the run.
ours=("$demo" play "$movie" --seconds "$((seconds * 3 + 10))" --size 1180x780)
compare --label "playback against ffplay (goal: CPU <= 1.00)" --keep "$work/kept" \
  --ours "${ours[@]}" --theirs ffplay -loglevel quiet -autoexit -x 1180 -y 780 "$movie"
echo "    ours, last run: $(tail -1 "$work/kept/ours.out")"
if command -v mpv >/dev/null; then
  compare --label "playback against mpv --vo=x11" \
    --ours "${ours[@]}" --theirs mpv --really-quiet --vo=x11 --geometry=1180x780 "$movie"
fi
