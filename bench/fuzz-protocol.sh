#!/usr/bin/env bash
# bench/fuzz-protocol.sh [SECONDS]  — fuzzes the recorder line protocol with libFuzzer.
# Not part of CI. Builds with clang into build-fuzz/ and keeps its corpus in bench/fuzz/corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-60}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DBRIMLARK_FUZZ=ON -DBRIMLARK_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target fuzz_protocol
mkdir -p bench/fuzz/corpus
printf '{"kind":"heartbeat"}\n{"id":"A","source":"microphone","enabled":false}\n' > bench/fuzz/corpus/seed
build-fuzz/bench/fuzz/fuzz_protocol -max_total_time="$SECONDS_TO_RUN" -max_len=40000 bench/fuzz/corpus
