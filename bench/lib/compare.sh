# Sourced by every bench/*.sh comparison, with the script's arguments:
#     source "$here/bench/lib/compare.sh" "$@"; set -- "${BENCH_ARGS[@]}"
# It takes --cores LIST (default: every core) and --runs N (default 3, at least 3)
# off the command line and leaves the rest in BENCH_ARGS. `compare …` runs
# bench/lib/compare.py with them: both sides pinned to those cores, alternated,
# medians and spreads, and the line "ours/theirs CPU x · wall y · memory z".
# `pinned CMD…` runs an untimed step on the same cores.
BENCH_CORES=
BENCH_RUNS=3
BENCH_ARGS=()
while [ $# -gt 0 ]; do
  case $1 in
    --cores) BENCH_CORES=$2; shift 2 ;;
    --cores=*) BENCH_CORES=${1#--cores=}; shift ;;
    --runs) BENCH_RUNS=$2; shift 2 ;;
    --runs=*) BENCH_RUNS=${1#--runs=}; shift ;;
    *) BENCH_ARGS+=("$1"); shift ;;
  esac
done
BENCH_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
compare() { python3 "$BENCH_LIB/compare.py" ${BENCH_CORES:+--cores "$BENCH_CORES"} --runs "$BENCH_RUNS" "$@"; }
pinned() {
  if [ -n "$BENCH_CORES" ]; then taskset -c "$BENCH_CORES" "$@"; else "$@"; fi
}
bench_cores_text() { echo "${BENCH_CORES:-all $(nproc)}"; }
# `x264_of FILE` prints the x264 option string FILE's stream carries (empty when none), so a script
# can give the other side the rate and key-frame spacing ours chose.
x264_of() {
  python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import compare; print(compare.x264_options(sys.argv[2]) or "")' \
    "$BENCH_LIB" "$1"
}
# `bench_seconds DEFAULT USAGE` takes `--seconds S` (the input's length) out of BENCH_ARGS into
# $seconds, DEFAULT when it is absent; anything else left over prints "usage: USAGE" and exits.
bench_seconds() {
  seconds=$1
  local usage=$2
  set -- "${BENCH_ARGS[@]}"
  while [ $# -gt 0 ]; do
    case $1 in
      --seconds) seconds=$2; shift 2 ;;
      --seconds=*) seconds=${1#--seconds=}; shift ;;
      *) echo "usage: $usage" >&2; exit 2 ;;
    esac
  done
}
