#!/usr/bin/env bash
# Builds the recorder helper and places it at src/bin/brimlark-recorder, where the
# application looks for a development build.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja
fi
cmake --build "$BUILD_DIR" --target brimlark-recorder
mkdir -p src/bin
install -m 0755 "$BUILD_DIR/recorder/brimlark-recorder" src/bin/brimlark-recorder.new
mv -f src/bin/brimlark-recorder.new src/bin/brimlark-recorder
