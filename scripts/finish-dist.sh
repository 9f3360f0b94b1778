#!/usr/bin/env bash
# finish-dist.sh [DIST]
#
# After the install step: the release archive DIST/gauges.zip (the eight
# .gau files, a panel-definition example with its background bitmap and the
# install note), then the size of every file that ships. DIST is the
# repository's dist/ unless given.
set -euo pipefail
dist=dist
[ $# -eq 0 ] || dist=$(realpath "$1")
cd "$(dirname "$0")/.."

source scripts/deliverables.sh

files=()
for name in "${deliverables[@]}"; do
  if [ ! -f "$dist/$name.gau" ]; then
    echo "finish-dist: $dist/$name.gau is missing; the win32 build did not make it" >&2
    exit 1
  fi
  files+=("$dist/$name.gau")
done

# Flat, what a user unpacks into one folder; the same bytes from every build
# of the same commit.
scripts/make-release-zip.sh "$dist/gauges.zip" "${files[@]}" packaging/panel-example.cfg \
  packaging/panel-example.bmp packaging/INSTALL.txt

echo "Shipped files (bytes):"
for file in "${files[@]}" "$dist/gauges.zip"; do
  printf '%10d  %s\n' "$(stat -c %s "$file")" "$file"
done
