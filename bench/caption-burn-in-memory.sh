#!/usr/bin/env bash
# bench/caption-burn-in-memory.sh [COUNT…] — the peak memory of a caption burn-in against the number
# of captions (default 500 2000 8000): a 1280x720 movie at 5 fps with one frame per caption (each
# caption shows on a frame of its own, so every one is drawn once), a sentence caption track of that
# many distinct texts written beside it, burnt in by `brimlark-media captions-burn`. Prints the peak
# resident set size of each run as /usr/bin/time measures it (goal: under 400 MB whatever the
# count). Run it inside scripts/test-env.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
tool=$build/tools/brimlark-media
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing: run scripts/setup.sh" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
counts=("$@")
[ "${#counts[@]}" -gt 0 ] || counts=(500 2000 8000)

printf 'caption burn-in, 1280x720 at 5 fps, one frame per caption\n'
for count in "${counts[@]}"; do
  movie=$work/take-$count.mp4
  # A caption every 0.2 s, from 0.1 s on; the movie's frames fall in their middles.
  duration=$(echo "($count + 1) * 0.2" | bc -l)
  ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=1280x720:rate=5:duration=$duration" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$duration" \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 64k -y "$movie"
  python3 - "$count" "${movie%.mp4}.captions.json" "$movie" <<'PY'
import json, sys
count, out, movie = int(sys.argv[1]), sys.argv[2], sys.argv[3]
segments = [{"startTime": round(0.1 + 0.2 * i, 3), "endTime": round(0.3 + 0.2 * i, 3),
             "text": "Caption number %d of the long talk, said once" % (i + 1), "words": [],
             "emphasizedWords": [], "position": "lowerThird", "animationType": "fade"} for i in range(count)]
json.dump({"id": "6F1D0C1E-8E59-4E1B-9A35-5B1B4E4F3A10", "recordingId": movie, "enabled": True,
           "stylePreset": "clean", "language": "en_US", "segments": segments,
           "createdAt": "2025-03-01T10:20:30Z", "updatedAt": "2025-03-01T10:20:30Z"}, open(out, "w"))
PY
  TMPDIR=$work /usr/bin/time -v -o "$work/time-$count.txt" "$tool" captions-burn "$movie" >"$work/out-$count.txt" \
    2>"$work/err-$count.txt" || { echo "burn of $count captions failed:" >&2; tail -5 "$work/err-$count.txt" >&2; exit 1; }
  peak=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/time-$count.txt")
  wall=$(awk '/Elapsed \(wall clock\)/ {print $NF}' "$work/time-$count.txt")
  printf '%6d captions   peak RSS %7.1f MB   wall %s\n' "$count" "$(echo "$peak / 1024" | bc -l)" "$wall"
  rm -f "$(head -1 "$work/out-$count.txt")" "$movie"
done
