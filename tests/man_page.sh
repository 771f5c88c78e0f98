#!/usr/bin/env bash
# The man page renders without a warning, has the sections a man page has, and names every option --help
# lists (read from CLI11's own help, a second rendering of the same table) and every field.
#   man_page.sh TOOL PAGE
set -euo pipefail
tool=$1 page=$2
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
[ -z "$warnings" ] || { echo "FAIL: man warns: $warnings"; exit 1; }
text=$(MANWIDTH=200 man -l "$page" 2>/dev/null)
failures=0
for section in NAME SYNOPSIS DESCRIPTION OPTIONS FIELDS "EXIT STATUS" EXAMPLES FILES; do
  grep -qx "$section" <<< "$text" || { echo "FAIL: no section $section"; failures=$((failures + 1)); }
done
options=$(sed -n '/^Options:$/,/^$/p' <<< "$("$tool" --help)" | grep -o -- '--\?[a-z][a-z-]*' | sort -u)
fields=$("$tool" --help | sed -n 's/^ *[0-9]\+  \([A-Za-z]\+\) .*/\1/p')
[ -n "$options" ] && [ -n "$fields" ] || { echo "FAIL: no options or fields read from --help"; exit 1; }
for word in $options $fields; do
  grep -qw -- "$word" <<< "$text" || { echo "FAIL: the man page lacks $word"; failures=$((failures + 1)); }
done
[ "$failures" -eq 0 ] || exit 1
echo "man page renders without warnings and names every option and field"
