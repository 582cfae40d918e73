#!/usr/bin/env bash
# docs/library.md shows examples/library_example.c whole: checks that its copy,
# the fenced block that begins with the file's first line, is the file as it is.
# Arguments: the document, the example
set -uo pipefail
document=$1 example=$2
first=$(head -n 1 "$example")
shown=$(awk -v first="$first" '
  in_block && /^```/ { exit }
  in_block { print }
  opened && $0 == first { in_block = 1; print }
  { opened = ($0 == "```c") }' "$document")
if [ -z "$shown" ]; then
  echo "FAIL: $document shows no \`\`\`c block beginning with: $first" >&2
  exit 1
fi
if ! diff <(printf '%s\n' "$shown") "$example" >&2; then
  echo "FAIL: the example in $document (<) differs from $example (>)" >&2
  exit 1
fi
echo "$document shows $example as it is"
