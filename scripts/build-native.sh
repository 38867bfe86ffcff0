#!/usr/bin/env bash
# Builds the recorder helper and places it at src/bin/brimlark-recorder, where the
# application looks for a development build: the launcher and, beside it, the
# module brimlark-recorder.so it loads (the one is useless without the other).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja
fi
cmake --build "$BUILD_DIR" --target brimlark-recorder
mkdir -p src/bin
# The module first: a launcher in place always finds a module beside it.
for file in brimlark-recorder.so brimlark-recorder; do
  install -m 0755 "$BUILD_DIR/recorder/$file" "src/bin/$file.new"
  mv -f "src/bin/$file.new" "src/bin/$file"
done
