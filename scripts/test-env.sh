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

# Where a mount namespace can be had (root), the run goes on in one of its own,
# so that the X server's socket folder can be made its own further down. The
# variable only says that this was tried, and is for this script alone.
if [ -z "${BRIMLARK_ENV_OWN_MOUNTS_TRIED:-}" ] && unshare -m --propagation private true 2>/dev/null; then
  exec env BRIMLARK_ENV_OWN_MOUNTS_TRIED=1 unshare -m --propagation private bash "${BASH_SOURCE[0]}" "$@"
fi
unset BRIMLARK_ENV_OWN_MOUNTS_TRIED

# The run's own folder. Everything below is removed (and anything still mounted
# below it unmounted) at the end, so it must be a folder this run made: a stale or
# unwritable TMPDIR stops the run here, before anything is started or written.
parent=${TMPDIR:-/tmp}
# The environment's own sockets live in that folder, the deepest 40 bytes below
# TMPDIR (brimlark-env-XXXXXX/run/keyring/control), and a socket's address holds
# 107: below a deeper TMPDIR the sound server could not listen, so /tmp is used.
if deep=$(cd "$parent" 2>/dev/null && pwd -P) && [ $((${#deep} + 40)) -gt 107 ]; then
  echo "test-env: TMPDIR '$parent' is too deep for the environment's sockets: working in /tmp" >&2
  parent=/tmp
fi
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

# --- X server -----------------------------------------------------------------
# Its sockets are this run's own where it has a mount namespace of its own: a
# private file system on /tmp/.X11-unix, seen by this run alone. Then it neither
# sees nor replaces another server's socket file (a server in another network
# namespace takes over the file of the same number), and no other server touches
# its own. Display numbers still come from the abstract socket names all servers
# of the machine share. Elsewhere the folder is shared, as for any X server.
x11_sockets=/tmp/.X11-unix
# Only in a namespace this process made: one its caller is not in.
own_mounts=$(readlink /proc/self/ns/mnt 2>/dev/null)
caller_mounts=$(readlink "/proc/$PPID/ns/mnt" 2>/dev/null)
if [ -n "$own_mounts" ] && [ -n "$caller_mounts" ] && [ "$own_mounts" != "$caller_mounts" ]; then
  # The folder is made as the X server itself would make it, when missing.
  [ -e "$x11_sockets" ] || mkdir -m 1777 "$x11_sockets" 2>/dev/null
  if [ -d "$x11_sockets" ] && [ ! -L "$x11_sockets" ] &&
    mount -t tmpfs -o mode=1777,size=1m,nosuid,nodev,noexec tmpfs "$x11_sockets" 2>>"$log"; then
    echo "X sockets in a private $x11_sockets" >>"$log"
  fi
fi

# Xvfb picks a free display number itself and writes it once it takes connections:
# on a loaded machine that can take many seconds, so the wait lasts as long as the
# server lives (a generous bound only against one that hangs). A server that ends
# before it names a display is started again.
xvfb_patience_s=300
for attempt in 1 2 3; do
  exec {announced}< <(exec Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp -noreset 5>&1 >>"$log" 2>&1)
  xvfb_pid=$!
  pids+=("$xvfb_pid")
  display_number= read_status=0
  read -r -t "$xvfb_patience_s" display_number <&"$announced" || read_status=$?
  exec {announced}<&-
  [[ "$display_number" =~ ^[0-9]+$ ]] && break
  display_number=
  # Past 128: the time ran out, with the server still there. Else the pipe ended with it.
  [ "$read_status" -le 128 ] || fail "Xvfb did not name its display within $xvfb_patience_s s"
  unset 'pids[-1]'  # ended: its number may soon be another process's
  echo "Xvfb ended before it named its display (start $attempt of 3)" >>"$log"
done
[ -n "$display_number" ] || fail "Xvfb did not start"
# Tests that freeze the X server (SIGSTOP) need its pid; they resume it themselves.
export BRIMLARK_TEST_XVFB_PID=$xvfb_pid
export DISPLAY=":$display_number"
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
