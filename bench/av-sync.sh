#!/usr/bin/env bash
# bench/av-sync.sh [RUNS] [CORES] — how far sound and picture sit apart in a
# recording, and how much that varies from run to run. Runs the engine's sync
# test (a click into the null sink and a window turning white together, recorded
# at 30 fps) RUNS times (default 6), under `taskset -c CORES` when CORES is given
# (e.g. 0,1), and prints per run, in ms:
#   sound    the click in the movie against when it was played, on the movie's clock
#            (half a frame, 16.7 ms, by design: a change shows at the next tick)
#   picture  the first white frame against when the window changed (0…33 ms: the next tick)
#   offset   sound minus picture as a flash-and-beep measurement sees it
# then the mean and the spread (largest minus smallest) of each column.
# Runs itself inside scripts/test-env.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${BRIMLARK_TEST_ENV:-}" ]; then
  exec "$here/scripts/test-env.sh" "$0" "$@"
fi
runs=${1:-6}
cores=${2:-}
build=${BUILD_DIR:-$here/build}
tests=$build/tests/recorder/engine/recorder_engine_tests
[ -x "$tests" ] || { echo "build first: $tests is missing" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-av-sync-XXXXXX")
trap 'rm -rf "$work"' EXIT

pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")
for run in $(seq "$runs"); do
  "${pin[@]}" "$tests" --gtest_filter=RecordingEngine.SoundAndPictureStayInSync \
    --gtest_output="json:$work/$run.json" >"$work/$run.log" 2>&1 || {
    echo "run $run failed:" >&2; grep -A6 Failure "$work/$run.log" >&2 || tail -5 "$work/$run.log" >&2; }
done

python3 - "$work" "$runs" <<'EOF'
import json, os, sys
work, runs = sys.argv[1], int(sys.argv[2])
keys = [("sound", "soundPlacementMs"), ("picture", "pictureDelayMs"), ("offset", "soundMinusPictureMs")]
rows = []
for run in range(1, runs + 1):
    path = os.path.join(work, f"{run}.json")
    if not os.path.exists(path):
        continue
    case = json.load(open(path))["testsuites"][0]["testsuite"][0]
    if all(k in case for _, k in keys):
        rows.append([float(case[k]) for _, k in keys])
print("run " + "".join(f"{name:>10}" for name, _ in keys))
for i, row in enumerate(rows, 1):
    print(f"{i:>3} " + "".join(f"{v:>10.1f}" for v in row))
if rows:
    columns = list(zip(*rows))
    print("mean" + "".join(f"{sum(c) / len(c):>10.1f}" for c in columns))
    print("sprd" + "".join(f"{max(c) - min(c):>10.1f}" for c in columns))
print(f"{len(rows)} of {runs} runs measured")
EOF
