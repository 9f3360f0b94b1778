#!/usr/bin/env bash
# Builds the live panel as a static page into build/web/web/ and copies it to
# dist/web/: the wasm libraries once per machine (build-wasm-libs.sh), then
# the web preset. With --optional (as `make` and `make test` run it), a
# machine without emscripten or without Debian's source packages gets one
# line saying why instead of an error; a failure of the build itself is
# still an error.
set -euo pipefail
cd "$(dirname "$0")/.."

optional=false
[ "${1:-}" = "--optional" ] && optional=true
jobs=${JOBS:-$(nproc)}

unavailable() {
  if $optional; then
    echo "web page not built: $*"
    exit 0
  fi
  echo "make web: $*" >&2
  exit 1
}

command -v emcc >/dev/null || unavailable "emcc is missing (Debian's package emscripten)"
# emcc runs its JavaScript tools with node, which finds Debian's node
# packages there even when it is not Debian's own node.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! JOBS=$jobs scripts/build-wasm-libs.sh >"$log" 2>&1; then
  $optional || cat "$log" >&2
  unavailable "the wasm libraries could not be built ($(grep '^build-wasm-libs:' "$log" | tail -n 1))"
fi
libs=$(tail -n 1 "$log")

cmake --preset web -DGAUGEHOST_WEB_LIBS="$libs" >/dev/null
cmake --build --preset web -j "$jobs"
rm -rf dist/web
cmake --install build/web --prefix dist/web >/dev/null
echo "web page: dist/web/index.html"
