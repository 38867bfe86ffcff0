#!/usr/bin/env python3
# The benchmarks' auto-zoom fixture: writes the cursor side file given as the
# first argument (a press every 4 s from 2 s on, at positions that wander over
# the frame) and prints zoompan's three expressions (z, x, y), one a line, for
# the ffmpeg command giving the same motion. Used by bench/zoom-render.sh and
# bench/export-run.sh.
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
