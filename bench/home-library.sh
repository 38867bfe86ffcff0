#!/usr/bin/env bash
# bench/home-library.sh [COUNT] — the home window's Captures tab over COUNT captures (500 unless
# told): half movies (1080p, 5 s, with sound), half screenshots (2560x1440), made by
# `shell-demo seed-library` in a folder of its own. A fresh process opens the Captures tab on an
# empty thumbnail cache and prints the time to first paint, to the thumbnails on screen with the
# longest main-thread stall until then, to every thumbnail (the rest made in the background) with
# the longest main-thread stall meanwhile, a second showing (pictures kept), one search keystroke's
# rebuild, the longest main-thread stall while scrolling top to bottom, and its peak memory
# (`shell-demo home --bench`). A second process then does the same on the thumbnail cache the
# first one filled. Beside them, the same movies' thumbnails by ffmpegthumbnailer -s 480 -t
# 00:00:01 (scripts/setup.sh installs it; when it is missing the bench says so and leaves it out),
# else by ffmpeg taking one frame at 1 s scaled into 480x320, one after another and with as many
# at once as the loader runs (4).
# Goals (read, not asserted): first paint <= 0.5 s, thumbnails on screen <= 1 s, every thumbnail
# <= 30 s with no stall over 50 ms, a second showing <= 1 s, peak memory <= 300 MB.
# Runs itself inside scripts/test-env.sh; run it also under `taskset -c 0,1`.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${BRIMLARK_TEST_ENV:-}" ]; then
  exec "$here/scripts/test-env.sh" "$0" "$@"
fi
count=${1:-500}
parallel=4
build=${BUILD_DIR:-$here/build}
demo=$build/tools/shell-demo
[ -x "$demo" ] || { echo "build first: $demo is missing" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-home-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
# A thumbnail cache of the bench's own, empty at the start.
export XDG_CACHE_HOME=$work/cache

echo "seeding $count captures …" >&2
"$demo" seed-library --count "$count" --root "$work/lib" --movie-size 1920x1080 --movie-seconds 5 \
  --shot-size 2560x1440 >&2

echo "== ours: shell-demo home --bench ($(nproc) cores), empty thumbnail cache"
"$demo" home --root "$work/lib" --bench
echo "== ours again: a new process on the thumbnail cache the first one filled"
"$demo" home --root "$work/lib" --bench
echo "thumbnail_cache_entries $(find "$XDG_CACHE_HOME/thumbnails" -name '*.png' | wc -l)"
echo "thumbnail_cache_kib $(du -sk "$XDG_CACHE_HOME/thumbnails" | cut -f1)"

if ! command -v ffmpegthumbnailer >/dev/null; then
  echo "ffmpegthumbnailer is missing (scripts/setup.sh installs it): left out, comparing with ffmpeg" >&2
fi

mapfile -t movies < <(find "$work/lib/Recordings" -maxdepth 1 -name '*.mp4' | sort)
mkdir -p "$work/thumbs"
if command -v ffmpegthumbnailer >/dev/null; then
  tool="ffmpegthumbnailer -s 480 -t 00:00:01"
  one() { ffmpegthumbnailer -s 480 -t 00:00:01 -i "$1" -o "$2" >/dev/null 2>&1; }
else
  tool="ffmpeg -ss 1 -frames:v 1 scale into 480x320"
  one() {
    ffmpeg -nostdin -loglevel error -ss 1 -i "$1" -frames:v 1 \
      -vf "scale=w=480:h=320:force_original_aspect_ratio=decrease" -y "$2"
  }
fi
export -f one
start=$(date +%s%N)
for movie in "${movies[@]}"; do one "$movie" "$work/thumbs/$(basename "$movie").png"; done
serial_ms=$(( ($(date +%s%N) - start) / 1000000 ))
start=$(date +%s%N)
printf '%s\0' "${movies[@]}" | xargs -0 -P "$parallel" -I{} bash -c 'one "$1" "$1.thumb.png"' _ {}
parallel_ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "== $tool, ${#movies[@]} movies"
echo "serial_ms $serial_ms"
echo "parallel_${parallel}_ms $parallel_ms"
