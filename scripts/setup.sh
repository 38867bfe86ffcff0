#!/usr/bin/env bash
# Installs every Debian package Brimlark needs to build, run and test.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

PACKAGES=(
  # build and tooling
  build-essential cmake ninja-build ccache pkg-config git
  lld  # links the test programs several times faster than the default linker
  python3  # scripts/check-layering.sh
  clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # application toolkit
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-qpa-plugins libqt6svg6
  libicu-dev  # Unicode normalisation and collation (name order, library search)
  libgl-dev adwaita-icon-theme fonts-dejavu-core
  fonts-symbola  # the lock of private channels (U+1F512), which DejaVu lacks
  # media engine
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libavfilter-dev  # only the frame-compositor benchmark: the same look as a filter graph
  ffmpeg
  # audio
  libpulse-dev pulseaudio pulseaudio-utils
  # X11 capture, windows and input
  libx11-dev libx11-xcb-dev libxext-dev libxfixes-dev libxrandr-dev
  libxcomposite-dev libxi-dev libxtst-dev libxkbcommon-dev libxkbcommon-x11-dev
  libxcb1-dev libxcb-shm0-dev libxcb-xfixes0-dev libxcb-randr0-dev
  libxcb-composite0-dev libxcb-image0-dev libxcb-xinput-dev libxcb-ewmh-dev
  libxcb-icccm4-dev libxcb-res0-dev
  xvfb xauth x11-utils x11-xserver-utils xdotool
  trayer  # an XEmbed tray for the tests that dock the tray icon
  # network, crypto, JSON, secrets
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libcpp-httplib-dev
  libsecret-1-dev libsecret-tools gnome-keyring dbus dbus-x11
  # speech and text recognition
  libpocketsphinx-dev pocketsphinx-en-us libsphinxbase-dev
  libtesseract-dev libleptonica-dev tesseract-ocr tesseract-ocr-eng
  pocketsphinx  # its command-line decoder, for bench/transcribe.sh only
  ffmpegthumbnailer  # bench/home-library.sh only: the thumbnails it is compared with
  # fixtures for tests and demos
  espeak-ng sox imagemagick
  time  # GNU time: the benchmarks' CPU and peak memory of each run
  gsfonts  # the font ImageMagick draws -annotate text in by default
  dosfstools fusefat  # a FAT file system (made by mkfs.vfat, mounted through FUSE) for the tests of folders without modes
)

# One dpkg query for all of them; a package dpkg has never seen is simply absent.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null | awk '$NF == "installed" {print $1}' || true)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! grep -qx -- "$p" <<<"$installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${#missing[@]} package(s): ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
