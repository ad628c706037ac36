#!/usr/bin/env bash
# Installs the Debian packages that building and testing jetpanel needs,
# those that are missing only; in a git checkout, it also points git at the
# repository's hooks (.githooks/).
#   scripts/setup.sh [--arch arm64]   --arch arm64: also the cross build's
#                                     (scripts/build.sh --arch arm64)
set -euo pipefail
arch=""
if [ "${1:-}" = --arch ]; then
  arch=${2:-}
  [ "$arch" = arm64 ] || { echo "setup: --arch takes arm64" >&2; exit 2; }
fi

packages=(
  cmake ninja-build g++ pkg-config
  libcairo2-dev libfontconfig-dev libimagequant-dev libexpat1-dev
  fonts-dejavu-core fonts-dejavu-extra fonts-liberation fonts-dseg
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libcli11-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386
  ffmpeg
  libboost-dev libpng-dev libqrencode-dev
  libevdev-dev
  chromium chromium-driver python3-selenium
  clang libclang-rt-14-dev
  dpkg-dev lintian help2man
  googletest clang-format
  libsdl2-dev libhwy-dev libdeflate-dev libzstd-dev
  xvfb xdotool imagemagick weston xauth
)

# In a git checkout, the repository's own hooks (.githooks/): a commit
# message's lines within 72 characters, staged C++ files formatted.
if git -C "$(dirname "$0")/.." rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$(dirname "$0")/.." config core.hooksPath .githooks
  echo "setup: git hooks from .githooks/"
fi

# The cross build for 64-bit ARM: the compiler, the :arm64 libraries that
# panelhost, the modules and the tests link (beside the build machine's,
# through multiarch), and qemu-user to run the tests.
if [ "$arch" = arm64 ]; then
  packages+=(crossbuild-essential-arm64 qemu-user-static binfmt-support)
  for p in libcairo2-dev libfontconfig-dev libimagequant-dev libexpat1-dev libboost-dev libpng-dev \
    libqrencode-dev libevdev-dev libsdl2-dev libhwy-dev libzstd-dev libdeflate-dev libgtest-dev libgmock-dev; do
    packages+=("$p:arm64")
  done
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages are installed"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
echo "setup: installing ${missing[*]}"
# Wine runs the 32-bit Windows gauges, so the machine takes i386 packages.
dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
if [ "$arch" = arm64 ]; then
  dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "setup: installed ${#missing[@]} packages"
