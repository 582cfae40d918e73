#!/usr/bin/env bash
# Renders the manual page with every groff warning on; any warning fails. With
# a version, its title line must name that version of ruskod.
set -uo pipefail
page=$1 version=${2:-}
if [ -n "$version" ] && ! grep -q "^\.TH RUSKOD 1 [^ ]* \"ruskod $version\" " "$page"; then
  echo "FAIL: the title line of $page does not name ruskod $version: $(grep '^\.TH' "$page")" >&2
  exit 1
fi
command -v groff >/dev/null || { echo "FAIL: groff is missing (apt-get install groff-base)" >&2; exit 1; }
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
status=$?
if [ "$status" -ne 0 ] || [ -n "$warnings" ]; then
  printf 'FAIL: groff status %d\n%s\n' "$status" "$warnings" >&2
  exit 1
fi
echo "$page renders without warnings"
