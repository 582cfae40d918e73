#!/usr/bin/env bash
# Renders the manual page with every groff warning on; any warning fails.
set -uo pipefail
page=$1
command -v groff >/dev/null || { echo "FAIL: groff is missing (apt-get install groff-base)" >&2; exit 1; }
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
status=$?
if [ "$status" -ne 0 ] || [ -n "$warnings" ]; then
  printf 'FAIL: groff status %d\n%s\n' "$status" "$warnings" >&2
  exit 1
fi
echo "$page renders without warnings"
