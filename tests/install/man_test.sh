#!/usr/bin/env bash
# Renders the manual page with every groff warning on; any warning fails. With
# a version, its title line must name that version of ruskod. Every option has
# an entry.
set -uo pipefail
page=$1 version=${2:-}
if [ -n "$version" ] && ! grep -q "^\.TH RUSKOD 1 [^ ]* \"ruskod $version\" " "$page"; then
  echo "FAIL: the title line of $page does not name ruskod $version: $(grep '^\.TH' "$page")" >&2
  exit 1
fi
# Every option the command takes has an entry of its own: a tagged paragraph headed by it (its
# name passed through the environment, which awk takes as it is, where -v reads backslashes).
for option in -v -q -n -o -u -w -- --help --version; do
  if ! OPTION="${option//-/\\-}" awk '
      tagged && ($0 == ".B " ENVIRON["OPTION"] || index($0, ".BI " ENVIRON["OPTION"] " ") == 1) { found = 1 }
      { tagged = ($0 == ".TP") }
      END { exit !found }' "$page"; then
    echo "FAIL: $page has no entry for $option" >&2
    exit 1
  fi
done
command -v groff >/dev/null || { echo "FAIL: groff is missing (apt-get install groff-base)" >&2; exit 1; }
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
status=$?
if [ "$status" -ne 0 ] || [ -n "$warnings" ]; then
  printf 'FAIL: groff status %d\n%s\n' "$status" "$warnings" >&2
  exit 1
fi
echo "$page renders without warnings"
