#!/usr/bin/env bash
# package_test.sh BUILD_DIR WIN32_DIR SOURCE_DIR
#
# Builds the Debian package as `make deb` does, from a dist/ laid out from the
# test build and the win32 build, and checks it with Debian's own checker:
# lintian must find no error and no warning (what the package overrides, each
# with its reason, aside). Then runs the package's host, unpacked into a
# throwaway root, from an unrelated folder: stripped, it must answer as the
# build tree's host does, for a native module and for a shipped .gau.
set -euo pipefail
build=$1
win32=$2
source=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

source "$(dirname "$0")/test_dist.sh"
lay_out_dist "$build" "$win32" "$source" "$work/dist"
DIST=$work/dist "$source/scripts/make-deb.sh" >/dev/null
package=$(echo "$work"/dist/gaugehost_*.deb)
[ -f "$package" ] || fail "make-deb.sh built no package"

command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh installs it)"
status=0
lintian --fail-on error,warning "$package" > "$work/lintian.txt" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.txt" > "$work/tags.txt" || true
[ "$status" = 0 ] || fail "lintian exited $status:"$'\n'"$(cat "$work/tags.txt")"
if grep -q '^[EW]:' "$work/tags.txt"; then fail "lintian:"$'\n'"$(cat "$work/tags.txt")"; fi

root=$work/root
dpkg-deb -x "$package" "$root"
version=$(dpkg-parsechangelog -l "$source/packaging/debian/changelog" -S Version)
[ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "the package's version is not the changelog's $version"

mkdir "$work/elsewhere"
cd "$work/elsewhere"
host=$root/usr/bin/gaugehost
"$host" --version | grep -q "^gaugehost $version" || fail "the packaged host is not version $version"
steps=(--set 179=16192 --set 64=1.5 --update 2)
for module in egt-dial "$root/usr/share/gaugehost/monoread.gau"; do
  expected=$("$build/bin/gaugehost" probe "$(basename "$module" .gau)" "${steps[@]}") \
    || fail "the build's host cannot probe $module"
  answer=$("$host" probe "$module" "${steps[@]}") || fail "the packaged host cannot probe $module"
  [ "$answer" = "$expected" ] || fail "probe $module: the packaged host answers differently"
done
echo "lintian passes the package; its host answers as the build's does"
