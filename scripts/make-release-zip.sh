#!/usr/bin/env bash
# make-release-zip.sh OUT.zip FILE...: the release archive, flat, byte for
# byte the same from the same files wherever and whenever it is made. Every
# entry gets the same time (SOURCE_DATE_EPOCH, else the time of the
# checkout's last commit) and the same mode, in UTC, without extra fields.
set -euo pipefail
out=$1
shift

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$(dirname "$0")/.." log -1 --format=%ct 2>/dev/null || echo 315532800)
fi

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
names=()
for file in "$@"; do
  name=$(basename "$file")
  cp "$file" "$staging/$name"
  chmod 644 "$staging/$name"
  touch -d "@$SOURCE_DATE_EPOCH" "$staging/$name"
  names+=("$name")
done

rm -f "$out"
out_path=$(realpath -m "$out")
(cd "$staging" && TZ=UTC zip -q -X "$out_path" "${names[@]}")
