#!/usr/bin/env bash
# Installs what `make` put in dist/ the way a Linux system lays it out, under
# DESTDIR and PREFIX (default /usr/local):
#   bin/gaugehost                      the host
#   lib/gaugehost/<deliverable>.so     the native modules, which the host finds by name
#   lib/gaugehost/gaugehost-i386       the 32-bit host for .gau files (when built)
#   share/gaugehost/<deliverable>.gau  the shipped modules, and gauges.zip, the release archive
#   share/gaugehost/examples/          the example panel.cfg, its background and the scenarios
#   share/man/man1/gaugehost.1         the manual page
# MAN_GZIP=1 compresses the manual page (as Debian packages do).
set -euo pipefail
cd "$(dirname "$0")/.."
dist=${DIST:-dist}
prefix=${PREFIX:-/usr/local}
root=${DESTDIR:-}${prefix}

for file in "$dist/bin/gaugehost" "$dist/man/gaugehost.1" "$dist/gauges.zip" "$dist/examples/panel-example.cfg"; do
  if [ ! -f "$file" ]; then
    echo "install: $file is missing; run make first" >&2
    exit 1
  fi
done

install -d "$root/bin" "$root/lib/gaugehost" "$root/share/gaugehost/examples" "$root/share/man/man1"
install -m 755 "$dist/bin/gaugehost" "$root/bin/gaugehost"
# The shipped gauges by name: a build's native/ may hold test modules too.
source scripts/deliverables.sh
for name in "${deliverables[@]}"; do
  for file in "$dist/native/$name.so" "$dist/$name.gau"; do
    if [ ! -f "$file" ]; then
      echo "install: $file is missing; run make first" >&2
      exit 1
    fi
  done
  install -m 644 "$dist/native/$name.so" "$root/lib/gaugehost/"
  install -m 644 "$dist/$name.gau" "$root/share/gaugehost/"
done
if [ -f "$dist/bin/gaugehost-i386" ]; then
  install -m 755 "$dist/bin/gaugehost-i386" "$root/lib/gaugehost/gaugehost-i386"
fi
install -m 644 "$dist/gauges.zip" "$root/share/gaugehost/"
install -m 644 "$dist"/examples/* "$root/share/gaugehost/examples/"
if [ "${MAN_GZIP:-0}" = 1 ]; then
  gzip -9n < "$dist/man/gaugehost.1" > "$root/share/man/man1/gaugehost.1.gz"
  chmod 644 "$root/share/man/man1/gaugehost.1.gz"
else
  install -m 644 "$dist/man/gaugehost.1" "$root/share/man/man1/gaugehost.1"
fi
echo "installed gaugehost under ${DESTDIR:-}${prefix}"
