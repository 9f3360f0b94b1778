#!/usr/bin/env bash
# Builds dist/gaugehost_VERSION_ARCH.deb from dist/: the host under /usr as
# scripts/install.sh lays it out, depending on the shared libraries it links
# (found by dpkg-shlibdeps), on qemu-user for running .gau files and on
# fonts-liberation for the gauges' text.
set -euo pipefail
cd "$(dirname "$0")/.."
dist=${DIST:-dist}

version=$("$dist/bin/gaugehost" --version | awk '{print $2}')
architecture=$(dpkg --print-architecture)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
package=$work/package

DIST=$dist DESTDIR=$package PREFIX=/usr MAN_GZIP=1 scripts/install.sh >/dev/null
install -d "$package/usr/share/doc/gaugehost"
install -m 644 README.md "$package/usr/share/doc/gaugehost/README.md"

# dpkg-shlibdeps reads the package's name from a debian/control of a source
# tree; a minimal one in the scratch folder serves.
mkdir -p "$work/source/debian"
printf 'Source: gaugehost\n\nPackage: gaugehost\nArchitecture: any\n' > "$work/source/debian/control"
elf_files=()
while IFS= read -r -d '' file; do
  if readelf -d "$file" 2>/dev/null | grep -q NEEDED; then
    elf_files+=("$file")
  fi
done < <(find "$package/usr/bin" "$package/usr/lib/gaugehost" -type f -print0)
libraries=$(cd "$work/source" && dpkg-shlibdeps -O "${elf_files[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')

install -d "$package/DEBIAN"
cat > "$package/DEBIAN/control" <<CONTROL
Package: gaugehost
Version: $version
Architecture: $architecture
Maintainer: Engine gauges developers <gaugehost@localhost>
Section: utils
Priority: optional
Depends: $libraries, qemu-user, fonts-liberation
Installed-Size: $(du -sk "$package/usr" | cut -f1)
Description: runs, inspects and draws Flight Simulator 98 gauge modules
 gaugehost loads the engine, fuel and thrust gauge modules of a four-engine
 airliner (Flight Simulator 98, gauge interface 610) and drives them as the
 simulator does: probe their state as JSON, inspect their records, and draw
 one gauge or the whole panel to a PNG. The shipped 32-bit .gau files run
 under qemu-user.
CONTROL

output=$dist/gaugehost_${version}_${architecture}.deb
rm -f "$dist"/gaugehost_*.deb
dpkg-deb --root-owner-group -Zxz --build "$package" "$output" >/dev/null
echo "built $output"
