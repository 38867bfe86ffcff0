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
  src/bin/brimlark-recorder list-sources   what can be recorded on this display (JSON)
  src/bin/brimlark-recorder record --output /tmp/r.mp4 --width 1280 --height 720 --system-audio 1 --microphone 1
                                           a recording (Ctrl-C stops it and finishes the movie)
  build/tools/record-demo /tmp/demo.mp4 --seconds 5   the recording engine on its own
  build/tools/brimlark-dev settings        the settings as Brimlark loads them
  build/tools/brimlark-dev sysinfo         the system snapshot taken with each capture
  build/tools/controls-gallery             every shared control in every state
TEXT
