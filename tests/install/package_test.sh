#!/usr/bin/env bash
# package_test.sh BUILD_DIR WIN32_DIR SOURCE_DIR
#
# Builds the Debian package as `make deb` does, from a dist/ laid out from the
# test build and the win32 build, and checks it with Debian's own checker:
# lintian must find no error and no warning (what the package overrides, each
# with its reason, aside). Then runs the package's host, unpacked into a
# throwaway root, from an unrelated folder: stripped, it must answer as the
# build tree's host does, for a native module and for a shipped .gau, and
# every example of its help and of its manual page must run.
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

# A probe's JSON without the module file that ran.
without_file() { sed '1s/^{"file": "[^"]*", /{/'; }

mkdir "$work/elsewhere"
cd "$work/elsewhere"
host=$root/usr/bin/gaugehost
"$host" --version | grep -q "^gaugehost $version" || fail "the packaged host is not version $version"
steps=(--set 179=16192 --set 64=1.5 --update 2)
for module in egt-dial "$root/usr/share/gaugehost/monoread.gau"; do
  expected=$("$build/bin/gaugehost" probe "$(basename "$module" .gau)" "${steps[@]}") \
    || fail "the build's host cannot probe $module"
  answer=$("$host" probe "$module" "${steps[@]}") || fail "the packaged host cannot probe $module"
  # Each names the module file it ran, which differs by host.
  [ "$(without_file <<< "$answer")" = "$(without_file <<< "$expected")" ] \
    || fail "probe $module: the packaged host answers differently"
done

# Every example of every command's help and of the manual page, run by the
# packaged host from this unrelated folder: each must succeed. The help names
# the example files where this host finds them (under the throwaway root),
# the manual page where the package installs them (/usr/share/gaugehost):
# seen from here they are the same files, and the same examples.
export PATH=$root/usr/bin:$PATH
help_examples() {
  local name
  for name in $(gaugehost --help | sed -n 's/^  gaugehost \([a-z]*\) .*/\1/p'); do
    gaugehost help "$name" | sed -n '/^examples*:$/,$s/^  gaugehost /gaugehost /p'
  done
}
man_examples() {
  MANWIDTH=400 MANPAGER=cat man -l "$root/usr/share/man/man1/gaugehost.1.gz" 2>/dev/null \
    | sed -n '/^EXAMPLES$/,/^[A-Z]/s/^ *gaugehost /gaugehost /p' \
    | sed "s|/usr/share/gaugehost|$root/usr/share/gaugehost|g"
}
help_examples | sort > "$work/help-examples.txt"
man_examples | sort > "$work/man-examples.txt"
[ -s "$work/help-examples.txt" ] || fail "the help gives no examples"
diff "$work/help-examples.txt" "$work/man-examples.txt" > "$work/examples.diff" \
  || fail "the manual page's examples are not the help's:"$'\n'"$(cat "$work/examples.diff")"

# A serve example runs until its page answers, on a free port, then stops.
serve_answers() {
  local example=$1 url port answer
  case $example in
    *--port\ *) example=$(sed 's/--port [0-9]*/--port 0/' <<< "$example") ;;
    *) example="$example --port 0" ;;
  esac
  bash -c "exec $example" > "$work/serve.out" 2> "$work/serve.err" &
  local server=$!
  for _ in $(seq 100); do
    url=$(head -n 1 "$work/serve.out")
    [ -n "$url" ] && break
    sleep 0.1
  done
  port=$(sed -n 's|^http://127\.0\.0\.1:\([0-9]*\)/$|\1|p' <<< "$url")
  if [ -n "$port" ]; then
    exec 3<> "/dev/tcp/127.0.0.1/$port"
    printf 'GET / HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n\r\n' "$port" >&3
    answer=$(head -n 1 <&3)
    exec 3<&-
  fi
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  [[ $answer == "HTTP/1.1 200"* ]] || fail "$1: no page ($url; $(cat "$work/serve.err"))"
}
count=0
while IFS= read -r example; do
  if [[ $example == "gaugehost serve"* ]]; then
    serve_answers "$example"
  else
    bash -c "$example" > "$work/example.out" 2> "$work/example.err" \
      || fail "$example: exit $? ($(cat "$work/example.err"))"
  fi
  count=$((count + 1))
done < "$work/help-examples.txt"
echo "lintian passes the package; its host answers as the build's does; all $count examples of the help and the manual page run"
