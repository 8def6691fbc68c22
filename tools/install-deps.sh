#!/usr/bin/env bash
# Installs the Debian packages the runtime, its tools and its tests need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libpng-dev libjpeg-dev libgif-dev libfreetype-dev
  libjson-c-dev libzip-dev
  libopenal-dev libalut-dev libvorbis-dev libogg-dev libvorbisidec-dev
  libcurl4-openssl-dev
  libx11-dev libxrandr-dev libxxf86vm-dev libxtst-dev libgl-dev libgl1-mesa-dev libgl1-mesa-dri
  libxcomposite-dev # the game program's test reads the game's window whole
  libbox2d-dev
  xvfb xauth x11-xserver-utils fonts-dejavu-core
  lua5.4 luajit # benchmark peers only: bench/ runs them beside the script engines
  python3 openssl
  locales-all
)
# Exact versions: another clang-format lays out some lines otherwise, and
# tools/check_format.sh holds the tree to this one's layout.
PINNED=(
  clang-format-14=1:14.0.6-12
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
for p in "${PINNED[@]}"; do
  if [ "$(dpkg-query -W -f='${Version}' "${p%%=*}" 2>/dev/null)" != "${p#*=}" ]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
