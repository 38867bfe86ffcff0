#!/usr/bin/env bash
# bench/build-cost.sh — what a cold configure, build and test run costs, so that the next change
# to the build or the tests can be compared with this one.
#
#   bench/build-cost.sh [--cores LIST] [--no-tests] [--keep] [SCRATCH] [-- CMAKE-ARGS…]
#
# Configures this checkout into SCRATCH (a new temporary folder when none is given) with the
# compiler cache turned off, builds everything as `make test` does and, unless --no-tests, runs
# every test inside scripts/test-env.sh. --cores runs all of it under `taskset -c LIST` (the
# machines CI runs on have two cores: --cores 0,1). Prints wall, user and system time of each
# phase and their total, then the build's steps summed by kind from Ninja's log (the times of
# steps that ran side by side, so their sum is above the build's wall time). SCRATCH is removed
# afterwards unless --keep.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

cores="" tests=1 keep=0 scratch=""
while [ "$#" -gt 0 ]; do
  case "$1" in
    --cores) cores=$2; shift 2 ;;
    --no-tests) tests=0; shift ;;
    --keep) keep=1; shift ;;
    --) shift; break ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) scratch=$1; shift ;;
  esac
done
cmake_args=("$@")

if [ -z "$scratch" ]; then
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/brimlark-build-cost-XXXXXX")
elif [ -e "$scratch" ] && [ -n "$(ls -A "$scratch" 2>/dev/null)" ]; then
  echo "build-cost: $scratch is not empty; give a new folder" >&2
  exit 2
fi
mkdir -p "$scratch"
[ "$keep" -eq 1 ] || trap 'rm -rf "$scratch"' EXIT

pin=()
if [ -n "$cores" ]; then pin=(taskset -c "$cores"); fi
jobs=$("${pin[@]}" nproc)
# A cold build: nothing from the compiler cache, nothing from an earlier build folder.
export CCACHE_DISABLE=1

times="$scratch/times.txt"
: >"$times"
phase() {
  local name=$1
  shift
  local status=0
  /usr/bin/time -o "$scratch/time.$name" -f "%e %U %S" "${pin[@]}" "$@" >"$scratch/$name.log" 2>&1 || status=$?
  echo "$name $(cat "$scratch/time.$name")" >>"$times"
  if [ "$status" -ne 0 ]; then
    echo "build-cost: $name failed ($status); the last lines of $scratch/$name.log:" >&2
    tail -20 "$scratch/$name.log" >&2
    keep=1
    trap - EXIT
    report
    exit "$status"
  fi
}

report() {
  echo "build cost of $(git -C "$here" rev-parse --short HEAD) in $scratch, $jobs core(s)${cores:+ ($cores)}"
  awk '{ printf "  %-10s wall %7.1f s   user %7.1f s   system %6.1f s   CPU %6.1f min\n", $1, $2, $3, $4, ($3 + $4) / 60;
         w += $2; u += $3; s += $4 }
       END { printf "  %-10s wall %7.1f s   user %7.1f s   system %6.1f s   CPU %6.1f min\n", "total", w, u, s, (u + s) / 60 }' "$times"
  if [ -f "$scratch/build/.ninja_log" ]; then
    echo "  build steps by kind (summed step time):"
    # One line per output: a step with several outputs (moc's) is counted once, by its command hash.
    awk 'NR > 1 && !seen[$1 " " $2 " " $5]++ {
           t = ($2 - $1) / 1000; out = $4
           if (out ~ /cmake_pch/) kind = "precompiled headers"
           else if (out ~ /\.o$/ && out ~ /^(tests|bench)\//) kind = "compile tests, benchmarks"
           else if (out ~ /\.o$/) kind = "compile sources, tools"
           else if (out ~ /\.a$/) kind = "archive"
           else if (out ~ /autogen/) kind = "moc"
           else kind = "link, other"
           sum[kind] += t; n[kind]++
         }
         END { for (k in sum) printf "    %-28s %5d steps %8.1f s\n", k, n[k], sum[k] }' "$scratch/build/.ninja_log" | sort -k2
  fi
}

phase configure cmake -S "$here" -B "$scratch/build" -G Ninja "${cmake_args[@]}"
phase build bash -c 'cmake --build "$1" -j "$2" && cd "$3" && BUILD_DIR="$1" bash scripts/build-native.sh' \
  _ "$scratch/build" "$jobs" "$here"
if [ "$tests" -eq 1 ]; then
  phase tests bash "$here/scripts/test-env.sh" ctest --test-dir "$scratch/build" -j "$jobs" --output-on-failure --timeout 600
fi
report
