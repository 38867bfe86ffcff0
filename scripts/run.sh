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
  build/tools/brimlark-dev settings        the settings as Brimlark loads them
  build/tools/brimlark-dev sysinfo         the system snapshot taken with each capture
  build/tools/controls-gallery             every shared control in every state
TEXT
