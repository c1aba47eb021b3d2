#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the test suite need, if any are missing.
# With arguments, installs those packages instead (the Windows scripts name their own).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  portaudio19-dev libasound2-dev libasound2-plugins
  jackd2 libjack-jackd2-dev
  libpixman-1-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth imagemagick x11-utils libx11-dev
  fonts-dejavu-core
  sox
  clang libclang-rt-14-dev xdotool
  stress-ng
  locales
  pipewire pipewire-bin pipewire-jack wireplumber dbus libpipewire-0.3-dev
  file desktop-file-utils appstream
)
[ $# -eq 0 ] || packages=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
