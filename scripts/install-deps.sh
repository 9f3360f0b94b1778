#!/usr/bin/env bash
# Installs from Debian's packages whatever the build and tests need and this
# machine lacks. Does nothing when everything is there.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine64
  libgtest-dev nlohmann-json3-dev
  libpng-dev libfreetype-dev libfontconfig-dev fontconfig fonts-liberation
  zip
  qemu-user g++-multilib
  libcpp-httplib-dev libpixman-1-dev libwebp-dev
  chromium
  clang libfuzzer-14-dev
  scdoc man-db dpkg-dev lintian
  emscripten python3
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

# The browser tests drive Chromium through playwright-core from npm; a
# machine that has Node.js already (with its own npm) keeps it.
if ! command -v npm >/dev/null 2>&1; then
  for package in nodejs npm; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
