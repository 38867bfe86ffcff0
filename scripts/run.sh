#!/usr/bin/env bash
# Starts Brimlark from a build folder, in the source folder where the development helper (src/bin) is found.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
if [ ! -x "$BUILD_DIR/app/Brimlark" ]; then
  echo "Brimlark is not built in $BUILD_DIR: run make build first." >&2
  exit 1
fi
exec "$BUILD_DIR/app/Brimlark"
