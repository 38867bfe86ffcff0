#!/usr/bin/env bash
# scripts/test-env.sh removes its folder and unmounts what a test left mounted
# below it. These runs check that it stops before starting anything when it
# cannot make that folder, and that its clean-up never reaches past the folder.
# They run only inside a private mount namespace, so that a regression unmounts
# nothing of the machine: the script starts itself again under unshare.
#   test-env-safety.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)

if [ "${BRIMLARK_PRIVATE_MOUNTS:-}" != 1 ]; then
  if ! unshare -m --propagation private true 2>/dev/null; then
    echo "skipped: a private mount namespace cannot be made here (needs root)"
    exit 77
  fi
  exec env BRIMLARK_PRIVATE_MOUNTS=1 unshare -m --propagation private bash "$0" "$@"
fi
# Refuse to go on in the machine's own namespace, whatever the variable says.
if [ "$(readlink /proc/self/ns/mnt)" = "$(readlink /proc/1/ns/mnt)" ]; then
  echo "FAIL: not in a private mount namespace" >&2
  exit 1
fi

failures=0
check() {  # check DESCRIPTION CONDITION...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what" >&2; failures=$((failures + 1)); fi
}
mounts() { findmnt -rn -o TARGET | sort; }

# The script under test, read now: the checkout itself may lie below /tmp, which is covered next.
script_text=$(cat "$src/scripts/test-env.sh")

# A regression would also write its files at / and into /home and /run: in this
# namespace the machine's own file systems are read-only (a bind remount changes
# only this namespace's view) and /tmp is a fresh file system of its own.
# Where that cannot be done, nothing runs.
skip() { echo "skipped: $*"; exit 77; }
mount -t tmpfs -o size=64m tmpfs /tmp || skip "cannot mount a file system in the private namespace"
for fs in / /home /run /var; do
  if mountpoint -q "$fs"; then
    mount -o remount,bind,ro "$fs" || skip "cannot make $fs read-only in the private namespace"
  fi
done
check "the machine's files cannot be written from here" bash -c '! touch /brimlark-env-safety-probe 2>/dev/null'
scratch=$(mktemp -d /tmp/brimlark-env-safety-XXXXXX)
[ -n "$scratch" ] && [ -d "$scratch" ] || { echo "FAIL: no scratch folder" >&2; exit 1; }
mount -t tmpfs -o size=8m tmpfs "$scratch"
printf '%s\n' "$script_text" >"$scratch/test-env.sh"
mkdir "$scratch/readonly" "$scratch/outside" "$scratch/with space"
mount -t tmpfs -o ro,size=1m tmpfs "$scratch/readonly"
mount -t tmpfs -o size=1m tmpfs "$scratch/outside"
before=$(mounts)

# A folder that cannot be made: nothing is started, nothing is unmounted.
for parent in "$scratch/gone" "$scratch/readonly"; do
  rm -f "$scratch/ran"
  status=0
  TMPDIR=$parent bash "$scratch/test-env.sh" touch "$scratch/ran" 2>"$scratch/err" || status=$?
  check "TMPDIR=$parent fails" [ "$status" -ne 0 ]
  check "TMPDIR=$parent says why" grep -q "cannot make a folder in '$parent'" "$scratch/err"
  check "TMPDIR=$parent runs no command" [ ! -e "$scratch/ran" ]
  check "TMPDIR=$parent unmounts nothing" [ "$(mounts)" = "$before" ]
done

# An empty TMPDIR means /tmp; the command's status is passed on and its folder goes.
status=0
TMPDIR= bash "$scratch/test-env.sh" bash -c 'dirname "$TMPDIR" >"$0"; exit 3' "$scratch/made" || status=$?
check "TMPDIR= passes the command's status on" [ "$status" -eq 3 ]
made=$(cat "$scratch/made" 2>/dev/null || true)
check "TMPDIR= works below /tmp" [ "${made#/tmp/brimlark-env-}" != "$made" ]
check "TMPDIR= removes its folder" [ ! -e "$made" ]
check "TMPDIR= unmounts nothing" [ "$(mounts)" = "$before" ]

# Mounts a test leaves below the folder go (nested ones too, a blank in the path
# included); a mount outside it stays.
status=0
TMPDIR="$scratch/with space" bash "$scratch/test-env.sh" bash -c '
  mkdir -p "$TMPDIR/a" && mount -t tmpfs -o size=1m tmpfs "$TMPDIR/a" &&
  mkdir "$TMPDIR/a/b" && mount -t tmpfs -o size=1m tmpfs "$TMPDIR/a/b" &&
  touch "$TMPDIR/a/b/file" && dirname "$TMPDIR" >"$0"' "$scratch/made" || status=$?
check "a run that mounts below its folder succeeds" [ "$status" -eq 0 ]
made=$(cat "$scratch/made" 2>/dev/null || true)
check "its folder was below TMPDIR" [ "${made#"$scratch/with space/brimlark-env-"}" != "$made" ]
check "its folder is removed" [ ! -e "$made" ]
check "only its own mounts are gone" [ "$(mounts)" = "$before" ]
check "the mount outside it stays" mountpoint -q "$scratch/outside"

# Everything mounted here ends with the namespace.
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
