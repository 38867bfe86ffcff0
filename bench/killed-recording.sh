#!/usr/bin/env bash
# bench/killed-recording.sh [--cores 0,1] [--runs 3] [RECORDER…] — what a recording killed with
# SIGKILL on a busy machine keeps. Runs the helper's kill test (KilledOnABusyMachine: the helper
# on two processors, each shared with two busy loops, recording a 1920x1080 screen that plays
# ffplay's moving test pattern, the microphone on; killed 2 s and 6 s after "started") RUNS
# times with each RECORDER (a
# brimlark-recorder binary; default: this build's), the recorders alternated run by run, and
# prints per recorder and kill, medians and ranges in seconds from the movie's first picture:
#   named  when the movie got its name, i.e. its first fragment with pictures was on the disk
#          ("-" when it never got one before the kill)
#   kept   the picture the movie holds after the kill (0 when nothing was left)
#   lost   the kill's moment less what was kept: what a person loses
# Under --cores the whole run (the test, its X server and the loops too) is pinned there.
# Runs itself inside scripts/test-env.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${BRIMLARK_TEST_ENV:-}" ]; then
  exec "$here/scripts/test-env.sh" "$0" "$@"
fi
source "$here/bench/lib/compare.sh" "$@"
set -- "${BENCH_ARGS[@]}"
build=${BUILD_DIR:-$here/build}
tests=$build/tests/recorder/run/recorder_run_tests
[ -x "$tests" ] || { echo "build first: $tests is missing" >&2; exit 1; }
recorders=("$@")
[ ${#recorders[@]} -gt 0 ] || recorders=("$build/recorder/brimlark-recorder")
for recorder in "${recorders[@]}"; do
  [ -x "$recorder" ] || { echo "no recorder at $recorder" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-killed-XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "killed on a busy machine, cores $(bench_cores_text), load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq "$BENCH_RUNS"); do
  for i in "${!recorders[@]}"; do
    BRIMLARK_RECORDER=${recorders[$i]} pinned "$tests" --gtest_filter='Kills/KilledOnABusyMachine.*' \
      --gtest_output="json:$work/$i-$run.json" >"$work/$i-$run.log" 2>&1 || true
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$work" "$BENCH_RUNS" "${recorders[@]}" <<'EOF'
import json, os, statistics, sys
work, runs, recorders = sys.argv[1], int(sys.argv[2]), sys.argv[3:]

def text(values):
    if not values:
        return "-"
    return f"{statistics.median(values):5.2f} ({min(values):.2f}–{max(values):.2f})"

for i, recorder in enumerate(recorders):
    print(recorder)
    cases = {}
    for run in range(1, runs + 1):
        path = os.path.join(work, f"{i}-{run}.json")
        if not os.path.exists(path):
            continue
        for suite in json.load(open(path)).get("testsuites", []):
            for test in suite.get("testsuite", []):
                case = cases.setdefault(test["name"], {"named": [], "never": 0, "kept": [], "lost": []})
                killed = float(test.get("killedAtSeconds", "nan"))
                if killed != killed:
                    continue
                if "namedAtSeconds" in test:
                    case["named"].append(float(test["namedAtSeconds"]))
                else:
                    case["never"] += 1
                kept = float(test.get("keptSeconds", 0))
                case["kept"].append(kept)
                case["lost"].append(killed - kept)
    for name, case in sorted(cases.items(), key=lambda item: item[0], reverse=True):
        never = f", never named in {case['never']}" if case["never"] else ""
        print(f"  {name:14} named {text(case['named'])}{never}  kept {text(case['kept'])}  lost {text(case['lost'])}")
EOF
