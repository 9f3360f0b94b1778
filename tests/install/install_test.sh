#!/usr/bin/env bash
# install_test.sh BUILD_DIR WIN32_DIR SOURCE_DIR
#
# Lays out a dist/ from the test build and the win32 build as `make` does,
# installs it as `make install DESTDIR=... PREFIX=...` does, and runs the installed
# host from elsewhere: it must find every gauge by name in its lib/gaugehost
# folder and answer exactly as the build tree's host does.
set -euo pipefail
build=$1
win32=$2
source=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

source "$(dirname "$0")/test_dist.sh"
lay_out_dist "$build" "$win32" "$source" "$work/dist"

prefix=/opt/gaugehost-test
DIST=$work/dist DESTDIR=$work/root PREFIX=$prefix "$source/scripts/install.sh" >/dev/null
root=$work/root$prefix

source "$source/scripts/deliverables.sh"

# The installed files and nothing else (no test modules, no previews).
expected=(bin/gaugehost share/gaugehost/gauges.zip share/man/man1/gaugehost.1)
for example in "$source"/packaging/panel-example.{cfg,bmp} "$source"/scenarios/*.scenario; do
  expected+=("share/gaugehost/examples/$(basename "$example")")
done
for name in "${deliverables[@]}"; do
  expected+=("lib/gaugehost/$name.so" "share/gaugehost/$name.gau")
done
[ -f "$work/dist/bin/gaugehost-i386" ] && expected+=(lib/gaugehost/gaugehost-i386)
want=$(printf '%s\n' "${expected[@]}" | sort)
have=$(cd "$root" && find . -type f | sed 's|^\./||' | sort)
[ "$want" = "$have" ] || fail "installed files differ from the layout:"$'\n'"$(diff <(echo "$want") <(echo "$have"))"
[ -x "$root/bin/gaugehost" ] || fail "bin/gaugehost is not executable"
cmp -s "$work/dist/gauges.zip" "$root/share/gaugehost/gauges.zip" || fail "gauges.zip differs from dist's"

# A probe's JSON without the module file that ran, which differs by host.
without_file() { sed '1s/^{"file": "[^"]*", /{/'; }

# Run from an unrelated folder, so that nothing is found by the current one.
# The build tree's host answers the same steps alongside, for comparison.
mkdir "$work/elsewhere"
cd "$work/elsewhere"
steps=(--set 64=1.5 --set 179=16192 --update 2)
for name in "${deliverables[@]}"; do
  "$build/bin/gaugehost" probe "$name" "${steps[@]}" > "$work/built.json" &
  "$root/bin/gaugehost" probe "$name" "${steps[@]}" > "$work/installed.json" \
    || fail "installed host cannot probe $name by name"
  wait $!
  # Each names the module file it ran; the installed one, its own.
  grep -q "^{\"file\": \"$root/" "$work/installed.json" || fail "probe $name: the installed host ran $(head -c 200 "$work/installed.json")"
  cmp -s <(without_file < "$work/built.json") <(without_file < "$work/installed.json") \
    || fail "probe $name: installed host answers differently"

  "$build/bin/gaugehost" render "$name" "${steps[@]}" --settle -o "$work/built.png" &
  "$root/bin/gaugehost" render "$name" "${steps[@]}" --settle -o "$work/installed.png" \
    || fail "installed host cannot render $name by name"
  wait $!
  cmp -s "$work/built.png" "$work/installed.png" || fail "render $name: installed host draws differently"
done

"$build/bin/gaugehost" panel --update 1 -o "$work/built-panel.png" &
"$root/bin/gaugehost" panel --update 1 -o "$work/installed-panel.png" || fail "installed host cannot draw the panel"
wait $!
cmp -s "$work/built-panel.png" "$work/installed-panel.png" || fail "panel: installed host draws differently"

# A module missing from the install is one line on stderr and exit 2.
rm "$root/lib/gaugehost/monoread.so"
status=0
"$root/bin/gaugehost" probe monoread > /dev/null 2> "$work/error.txt" || status=$?
[ "$status" = 2 ] || fail "probe of a removed module exited $status"
[ "$(wc -l < "$work/error.txt")" = 1 ] && grep -q "monoread.so: no such file" "$work/error.txt" \
  || fail "probe of a removed module: $(cat "$work/error.txt")"
echo "installed host found and ran all ${#deliverables[@]} gauges"
