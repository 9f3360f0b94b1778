#!/usr/bin/env bash
# Builds dist/gaugehost_VERSION_ARCH.deb from dist/: the host under /usr as
# scripts/install.sh lays it out, its binaries stripped (no debug symbols are
# shipped), with the changelog, copyright and lintian overrides of
# packaging/debian/, depending on the shared libraries it links (found by
# dpkg-shlibdeps), on qemu-user for running .gau files and on
# fonts-liberation for the gauges' text. The changelog's latest entry gives
# the version (which must be the host's own) and the maintainer.
set -euo pipefail
cd "$(dirname "$0")/.."
dist=${DIST:-dist}
debian=packaging/debian

version=$("$dist/bin/gaugehost" --version | awk '{print $2}')
changelog_version=$(dpkg-parsechangelog -l "$debian/changelog" -S Version)
if [ "$changelog_version" != "$version" ]; then
  echo "make-deb: $debian/changelog's latest entry is $changelog_version, the host is $version: add an entry for $version" >&2
  exit 1
fi
maintainer=$(dpkg-parsechangelog -l "$debian/changelog" -S Maintainer)
architecture=$(dpkg --print-architecture)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
package=$work/package

DIST=$dist DESTDIR=$package PREFIX=/usr MAN_GZIP=1 scripts/install.sh >/dev/null
doc=$package/usr/share/doc/gaugehost
install -d "$doc" "$package/usr/share/lintian/overrides"
install -m 644 README.md "$doc/README.md"
install -m 644 "$debian/copyright" "$doc/copyright"
gzip -9n < "$debian/changelog" > "$doc/changelog.gz"
chmod 644 "$doc/changelog.gz"
install -m 644 "$debian/lintian-overrides" "$package/usr/share/lintian/overrides/gaugehost"

# Stripped as dh_strip strips: the modules keep the symbols gaugehost looks
# up (Linkage, ImportTable, BitmapTable), which are dynamic ones.
elf_files=()
while IFS= read -r -d '' file; do
  if [ "$(head -c 4 "$file")" = $'\x7fELF' ]; then
    elf_files+=("$file")
  fi
done < <(find "$package/usr/bin" "$package/usr/lib/gaugehost" -type f -print0)
for file in "${elf_files[@]}"; do
  case $file in
    *.so) strip --remove-section=.comment --remove-section=.note --strip-unneeded "$file" ;;
    *) strip --remove-section=.comment --remove-section=.note "$file" ;;
  esac
done

# dpkg-shlibdeps reads the package's name from a debian/control of a source
# tree; a minimal one in the scratch folder serves.
mkdir -p "$work/source/debian"
printf 'Source: gaugehost\n\nPackage: gaugehost\nArchitecture: any\n' > "$work/source/debian/control"
dynamic=()
for file in "${elf_files[@]}"; do
  if readelf -d "$file" 2>/dev/null | grep -q NEEDED; then
    dynamic+=("$file")
  fi
done
libraries=$(cd "$work/source" && dpkg-shlibdeps -O "${dynamic[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')

install -d "$package/DEBIAN"
(cd "$package" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$package/DEBIAN/md5sums"
chmod 644 "$package/DEBIAN/md5sums"
cat > "$package/DEBIAN/control" <<CONTROL
Package: gaugehost
Version: $version
Architecture: $architecture
Maintainer: $maintainer
Section: utils
Priority: optional
Depends: $libraries, qemu-user, fonts-liberation
Installed-Size: $(du -sk "$package/usr" | cut -f1)
Description: runs, inspects and draws Flight Simulator 98 gauge modules
 gaugehost loads the engine, fuel and thrust gauge modules of a four-engine
 airliner (Flight Simulator 98, gauge interface 610) and drives them as the
 simulator does: probe prints a gauge's state as JSON, inspect its records,
 render and panel draw one gauge or a whole panel to a PNG, animate plays a
 scenario into an animated WebP, and serve runs the panel live in a web
 browser. The shipped 32-bit .gau files run under qemu-user.
 .
 The .gau files, gauges.zip (the files a simulator's Gauges folder takes)
 and an example panel.cfg with its background and a take-off scenario are
 in /usr/share/gaugehost.
CONTROL

output=$dist/gaugehost_${version}_${architecture}.deb
rm -f "$dist"/gaugehost_*.deb
dpkg-deb --root-owner-group -Zxz --build "$package" "$output" >/dev/null
echo "built $output"
