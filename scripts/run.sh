#!/usr/bin/env bash
# Starts Brimlark from a build folder. Until the application exists, says what does.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
if [ -x "$BUILD_DIR/app/Brimlark" ]; then
  exec "$BUILD_DIR/app/Brimlark"
fi
cat <<'TEXT'
Brimlark's tray application is not built yet. What exists today:
  src/bin/brimlark-recorder          the recorder helper (try: src/bin/brimlark-recorder record --width 10 --height 10)
TEXT
