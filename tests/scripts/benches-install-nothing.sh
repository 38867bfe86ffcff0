#!/usr/bin/env bash
# A benchmark's peers come from scripts/setup.sh: no bench script installs a package itself (as root
# it would change the machine silently). Lists every line that would, and fails when there is one.
set -euo pipefail
root=${1:?usage: benches-install-nothing.sh CHECKOUT}
[ -d "$root/bench" ] || { echo "no bench folder under $root" >&2; exit 2; }
pattern='(^|[;&|[:space:]])(sudo[[:space:]]+)?(apt-get|apt|aptitude|dpkg|pip3?|npm|gem|cargo)[[:space:]]+(-[^[:space:]]+[[:space:]]+)*(install|-i)([[:space:]]|$)'
found=$(grep -rnE --include='*.sh' --include='*.py' --include='*.bash' "$pattern" "$root/bench" || true)
if [ -n "$found" ]; then
  echo "bench scripts that install packages (take them from scripts/setup.sh instead):" >&2
  echo "$found" >&2
  exit 1
fi
echo "no bench script installs a package"
