# Sourced by the install tests. lay_out_dist BUILD WIN32 SOURCE DIST lays out
# DIST as `make` does, from a test build tree (the host, its modules, the
# manual page, the examples and, when built, the 32-bit host) and the win32
# build (the .gau files), then finishes it (gauges.zip).
lay_out_dist() {
  local build=$1 win32=$2 source=$3 dist=$4
  cmake --install "$build" --prefix "$dist" >/dev/null
  cmake --install "$win32" --prefix "$dist" >/dev/null
  if [ -f "$build/bin/gaugehost-i386" ]; then
    install -m 755 "$build/bin/gaugehost-i386" "$dist/bin/gaugehost-i386"
  fi
  "$source/scripts/finish-dist.sh" "$dist" >/dev/null
}
