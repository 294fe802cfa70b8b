#!/usr/bin/env bash
# Installs the Debian packages the project needs: apt-get update once, then only the missing ones.
set -euo pipefail
PACKAGES=(
  build-essential g++ cmake ninja-build pkg-config ccache clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev zlib1g-dev libfreetype-dev libfontconfig-dev
  xvfb xauth xdotool x11-utils openbox
  libglm-dev
  libegl-dev libgl-dev libgl1-mesa-dri libegl-mesa0 libglx-mesa0
  libpixman-1-dev libsquish-dev
  libogg-dev libvorbis-dev libopus-dev libopusfile-dev libopusenc-dev libtheora-dev ffmpeg
  libfluidsynth-dev fluid-soundfont-gm
  libcurl4-openssl-dev python3 openssl
  libpng-dev libstb-dev
  liblua5.4-dev
  libjpeg62-turbo-dev libtiff-dev libgdk-pixbuf-2.0-dev libturbojpeg0-dev
  libavcodec-dev libavformat-dev libavutil-dev libswresample-dev libswscale-dev libmp3lame-dev
  fonts-ipafont-gothic fonts-dejavu-core
  x11-apps
  xdg-utils
)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
