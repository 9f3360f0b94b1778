#!/bin/bash
# fuzz-run.sh EXE CORPUS FINDINGS DICTIONARY [SEED_DIR]...
#
# Runs one libFuzzer target for FUZZ_SECONDS seconds (default 5) on its
# working corpus, first adding the files of each SEED_DIR (small files only).
# Exits non-zero on a finding, which is saved in FINDINGS with the run's log.
set -eu
exe=$1 corpus=$2 findings=$3 dictionary=$4
shift 4
mkdir -p "$corpus" "$findings"
for seeds in "$@"; do
  [ -d "$seeds" ] || continue
  prefix="$corpus/seed-$(printf %s "$seeds" | md5sum | cut -c1-8)-"
  find "$seeds" -maxdepth 1 -type f -size -1024k -print0 |
    while IFS= read -r -d '' file; do
      [ -e "$prefix${file##*/}" ] || cp "$file" "$prefix${file##*/}"
    done
done
options=(-max_total_time="${FUZZ_SECONDS:-5}" -timeout=1 -malloc_limit_mb=256 -rss_limit_mb=2048
         -artifact_prefix="$findings/" -print_final_stats=1 -close_fd_mask=1)
# FUZZ_OPTIONS adds libFuzzer options, e.g. "-fork=2 -ignore_timeouts=1" for
# a long run on a busy machine that should go on after a timeout.
read -r -a extra <<<"${FUZZ_OPTIONS:-}"
options+=("${extra[@]}")
# A small quarantine: the sanitizer's recycling of freed memory otherwise
# costs whole seconds now and then, which reads as a timeout.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=16}"
# Leak reports from inside fontconfig are not leaks: see the file.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")/.." && pwd)/fuzz/lsan-suppressions.txt:print_suppressions=0}"
[ -n "$dictionary" ] && options+=(-dict="$dictionary")
# The full log stays beside the findings; the summary (coverage, executions)
# is printed, and the end of the log when the run found something.
log="$findings/last-run.log"
status=0
"$exe" "${options[@]}" "$corpus" >"$log" 2>&1 || status=$?
grep -E "INITED|DONE|^stat::" "$log" || true
grep -E "^#[0-9]+: cov:" "$log" | tail -n 1  # the last progress line of a -fork run
if [ "$status" -ne 0 ]; then
  tail -n 60 "$log"
  echo "fuzz-run: $(basename "$exe") found a fault (exit $status); inputs in $findings" >&2
fi
exit "$status"
