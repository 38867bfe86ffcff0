#!/usr/bin/env bash
# test-env.sh CMD…  — runs CMD inside a private, real desktop environment:
#   - Xvfb 1920x1080x24 on a free display (DISPLAY)
#   - PulseAudio with a null sink "brim_null" as default sink (system audio is
#     its monitor) and a 440 Hz sine source "brim_mic" as default microphone
#   - a D-Bus session bus with GNOME Keyring's secret service, unlocked
#   - HOME and the XDG folders in a fresh temporary folder
# Everything it started is stopped and the folder removed when CMD ends,
# whatever its exit status (which is passed on): files the commands write into
# HOME or TMPDIR go with it. BRIMLARK_ENV_HOME=DIR uses DIR as HOME instead and
# keeps it afterwards (recordings, screenshots, settings, the test keyring), so a
# second run finds them again.
set -uo pipefail

if [ "$#" -eq 0 ]; then
  echo "usage: scripts/test-env.sh CMD [ARGS…]" >&2
  exit 2
fi

# The run's own folder. Everything below is removed (and anything still mounted
# below it unmounted) at the end, so it must be a folder this run made: a stale or
# unwritable TMPDIR stops the run here, before anything is started or written.
parent=${TMPDIR:-/tmp}
if ! root=$(mktemp -d "$parent/brimlark-env-XXXXXX" 2>/dev/null) || [ -z "$root" ]; then
  echo "test-env: cannot make a folder in '$parent' (TMPDIR): it is missing or not writable." >&2
  echo "test-env: point TMPDIR at a writable folder, or unset it to use /tmp." >&2
  exit 1
fi
# Mount points are listed by their canonical path, so compare against that.
root=$(cd "$root" && pwd -P) || { echo "test-env: the folder $root vanished" >&2; exit 1; }
case "$root" in
  /*brimlark-env-??????) ;;
  *) echo "test-env: refusing to work in '$root'" >&2; exit 1 ;;
esac
[ -d "$root" ] && [ ! -L "$root" ] && [ -O "$root" ] || { echo "test-env: '$root' is not this run's own folder" >&2; exit 1; }

# Mount points strictly below $root, deepest first. Compared as plain strings (a
# pattern would read the folder's name as one); findmnt escapes blanks as \x20.
mounts_below_root() {
  local target
  findmnt -rn -o TARGET 2>/dev/null | while IFS= read -r target; do
    target=$(printf '%b' "$target")
    case "$target" in "$root"/?*) printf '%s\n' "$target" ;; esac
  done | sort -r
}

pids=()
cleanup() {
  local status=$?
  # A test that froze the X server and died before resuming it must not keep it frozen.
  if [ -n "${BRIMLARK_TEST_XVFB_PID:-}" ]; then kill -CONT "$BRIMLARK_TEST_XVFB_PID" 2>/dev/null; fi
  if [ -n "${PULSE_PID:-}" ]; then kill "$PULSE_PID" 2>/dev/null; fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  # A test that mounted something below the folder (a tiny file system to fill)
  # and did not get to unmount it must not leave the mount behind. Only this
  # run's folder, checked again: nothing else may ever be unmounted or removed.
  if [ -d "$root" ] && [ ! -L "$root" ] && [ "$root" != / ]; then
    mounts_below_root | while IFS= read -r mountpoint; do
      umount -l -- "$mountpoint" 2>/dev/null
    done
    rm -rf --one-file-system -- "$root"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

log="$root/env.log"
fail() { echo "test-env: $*" >&2; sed 's/^/test-env: /' "$log" >&2 2>/dev/null; exit 1; }

# --- folders ---------------------------------------------------------------
if [ -n "${BRIMLARK_ENV_HOME:-}" ]; then
  mkdir -p "$BRIMLARK_ENV_HOME" || fail "cannot make $BRIMLARK_ENV_HOME"
  HOME=$(cd "$BRIMLARK_ENV_HOME" && pwd)
  export HOME
else
  export HOME="$root/home"
fi
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state"
export XDG_RUNTIME_DIR="$root/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$HOME/Pictures"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export TMPDIR="$root/tmp"
mkdir -p "$TMPDIR"

# --- X server: Xvfb picks a free display and tells us which -----------------
exec 5>"$root/display"
Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp -noreset >>"$log" 2>&1 &
pids+=($!)
# Tests that freeze the X server (SIGSTOP) need its pid; they resume it themselves.
export BRIMLARK_TEST_XVFB_PID=$!
exec 5>&-
for _ in $(seq 100); do [ -s "$root/display" ] && break; sleep 0.05; done
[ -s "$root/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$root/display")"
unset WAYLAND_DISPLAY

# --- D-Bus session and keyring ----------------------------------------------
dbus_info=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 2>>"$log") || fail "dbus-daemon did not start"
export DBUS_SESSION_BUS_ADDRESS=$(echo "$dbus_info" | sed -n 1p)
pids+=("$(echo "$dbus_info" | sed -n 2p)")
# A password on standard input creates and unlocks the login collection.
printf 'brimlark-test' | gnome-keyring-daemon --foreground --unlock --components=secrets >>"$log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true && break
  sleep 0.05
done

# --- PulseAudio --------------------------------------------------------------
pulseaudio --daemonize=no --exit-idle-time=-1 --system=false -n --disallow-exit=no \
  --load="module-native-protocol-unix" \
  --load="module-null-sink sink_name=brim_null rate=48000 sink_properties=device.description=Brimlark_Null_Output" \
  --load="module-sine-source source_name=brim_mic rate=48000 frequency=440" \
  --load="module-always-sink" >>"$log" 2>&1 &
PULSE_PID=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl info >/dev/null 2>&1 || fail "PulseAudio did not start"
pactl set-default-sink brim_null >/dev/null
pactl set-default-source brim_mic >/dev/null

export BRIMLARK_TEST_ENV=1
"$@"
