#!/usr/bin/env bash
# After the install step: what dist/ holds beyond the built files.
set -euo pipefail
cd "$(dirname "$0")/.."
ls -l dist/*.gau dist/native/*.so 2>/dev/null | awk '{print $5, $9}'
