#!/usr/bin/env bash
# bench/zoom-render.sh — the auto-zoomed copy of a recording against the ffmpeg
# command giving the same motion: the 60 s 1920x1080 30 fps movie of
# bench/web-compress.sh with a press every 4 s (from 2 s on, at positions that
# wander over the frame). Ours: `brimlark-media zoom`. ffmpeg: zoompan with
# expressions of the time that this script derives from the same timeline (each
# phase of the magnification and centre springs in closed form; the tiny snaps
# onto a target are left out). Both encode with libx264 veryfast, CRF 15, High,
# no B-frames, a key frame every 2 s, and copy the sound. Best of 3 wall-clock
# runs each; prints the ratio ours/ffmpeg (goal at most 0.8). Run it also under
# `taskset -c 0,1`.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
tool=$build/tools/brimlark-media
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
source "$here/bench/export-common.sh"
input=$(bench_window_movie)
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The cursor side file and zoompan's three expressions (z, x, y), one a line.
python3 - "$work/rec.cursor.json" >"$work/expressions" <<'PY'
import json, math, sys

presses = [(2.0 + 4 * i, 0.15 + 0.7 * ((i * 0.37) % 1), 0.15 + 0.7 * ((i * 0.61) % 1)) for i in range(15)]
clicks = []
for t, x, y in presses:
    clicks.append({"t": t, "x": x, "y": y, "kind": "down", "button": "left"})
    clicks.append({"t": t + 0.1, "x": x, "y": y, "kind": "up", "button": "left"})
with open(sys.argv[1], "w") as f:
    json.dump({"version": 1, "region": {}, "fps": 30, "samples": [], "clicks": clicks}, f)

# The timeline's tuning: target 1.35, lead 0.15, attack 7, release 3.9, pan 9, hold 1.5, gap 1.
kept = sorted(((max(0.0, t - 0.15), x, y) for t, x, y in presses), key=lambda c: c[0])
segments = []
for t, _, _ in kept:
    if segments and t <= segments[-1][1] + 1.0:
        segments[-1][1] = max(segments[-1][1], t + 1.5)
    else:
        segments.append([t, t + 1.5])

def phases_of(steps, value):
    """(start, end, target, omega, d, c) for each step; the value and velocity carried along."""
    out, velocity = [], 0.0
    for start, end, target, omega in steps:
        d = value - target
        c = velocity + omega * d
        out.append((start, end, target, omega, d, c))
        span = end - start
        e = math.exp(-omega * span)
        value, velocity = target + e * (d + c * span), e * (c - omega * (d + c * span))
    return out

def expression(phases, before):
    text = before
    for start, end, target, omega, d, c in reversed(phases):
        piece = "(%.9f+exp(-%.3f*(it-%.6f))*(%.9f+%.9f*(it-%.6f)))" % (target, omega, start, d, c, start)
        text = "if(lt(it,%.6f),%s,%s)" % (end, piece, text)
    return "if(lt(it,%.6f),%s,%s)" % (phases[0][0], before, text) if phases else before

far = 1e9
steps, cursor = [], segments[0][0]
for start, end in segments:
    if cursor < start:
        steps.append((cursor, start, 1.0, 3.9))
    steps.append((start, end, 1.35, 7.0))
    cursor = end
steps.append((cursor, far, 1.0, 3.9))
zoom = expression(phases_of(steps, 1.0), "1")

axes = []
for axis in (1, 2):
    steps = [(kept[i][0], kept[i + 1][0] if i + 1 < len(kept) else far, kept[i][axis], 9.0) for i in range(len(kept))]
    axes.append(expression(phases_of(steps, kept[0][axis]), "%.9f" % kept[0][axis]))
# zoompan clamps the window into the frame itself.
print("max(1,%s)" % zoom)
print("iw*(%s)-iw/zoom/2" % axes[0])
print("ih*(%s)-ih/zoom/2" % axes[1])
PY
{ read -r z; read -r x; read -r y; } <"$work/expressions"

echo "auto zoom of 60 s 1920x1080 30 fps, a press every 4 s, best of 3, cores allowed: $(nproc)"
best ours "$work/ours.mp4" "$tool" zoom "$input" "$work/rec.cursor.json" "$work/ours.mp4"
best ffmpeg "$work/ffmpeg.mp4" ffmpeg -nostdin -loglevel error -i "$input" \
  -vf "zoompan=z='$z':x='$x':y='$y':d=1:s=1920x1080:fps=30" -c:v libx264 -preset veryfast -crf 15 \
  -profile:v high -bf 0 -g 60 -pix_fmt yuv420p -c:a copy -movflags +faststart -y "$work/ffmpeg.mp4"
printf 'ratio ours/ffmpeg: time %.2f (goal <= 0.80)   size %.2f\n' \
  "$(echo "$ours_time / $ffmpeg_time" | bc -l)" "$(echo "$ours_size / $ffmpeg_size" | bc -l)"
# The same frame of both, side by side in the working folder's pictures when asked.
if [ -n "${ZOOM_BENCH_FRAMES:-}" ]; then
  for t in 2.5 3.5 6.5; do
    ffmpeg -nostdin -loglevel error -ss "$t" -i "$work/ours.mp4" -frames:v 1 -y "$ZOOM_BENCH_FRAMES/ours-$t.png"
    ffmpeg -nostdin -loglevel error -ss "$t" -i "$work/ffmpeg.mp4" -frames:v 1 -y "$ZOOM_BENCH_FRAMES/ffmpeg-$t.png"
  done
fi
