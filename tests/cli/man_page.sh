#!/usr/bin/env bash
# The man page renders without a warning, has the sections a user works from and a date, and names every
# option --help lists (read from CLI11's own help, a second rendering of the same table) and every field
# with where it is read.
#   man_page.sh TOOL PAGE
set -euo pipefail
tool=$1 page=$2
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
[ -z "$warnings" ] || { echo "FAIL: man warns: $warnings"; exit 1; }
text=$(MANWIDTH=200 man -l "$page" 2>/dev/null)
failures=0
for section in NAME SYNOPSIS DESCRIPTION OPTIONS FIELDS OUTPUT RECORDS "WRITING LISTINGS" "CHECKING AND MENDING" \
               "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
  grep -qx "$section" <<< "$text" || { echo "FAIL: no section $section"; failures=$((failures + 1)); }
done
# The NAME line as whatis and apropos index it: the name, then a summary in lower case.
sed -n '/^NAME$/{n;p;q}' <<< "$text" | grep -qE '^ +pemfields - [a-z]+ [a-z]' ||
  { echo "FAIL: NAME line: $(sed -n '/^NAME$/{n;p;q}' <<< "$text")"; failures=$((failures + 1)); }
# No column name that is not a plain word (shown_error, SerialNumber) hyphenated across a line, at any
# common width: such names are typed as they stand.
sample=$(dirname "$0")/../../examples/request.pem
columns=$( ("$tool" --csv "$sample"; "$tool" --check --csv "$sample"; true) 2> /dev/null |
          grep '^file,' | tr -d '\r' | tr ',' '\n' | grep -v '^[a-z]*$' | sort -u)
for width in 60 80 100 120; do
  broken=$(MANWIDTH=$width man -l "$page" 2>/dev/null |
           perl -CSD -0ne 'while (/([A-Za-z0-9_]+)\x{2010}\n\s*([A-Za-z0-9_]+)/g) { print "$1$2\n" }' |
           grep -xF "$columns" || true)
  [ -z "$broken" ] || { echo "FAIL: hyphenated at width $width: $broken"; failures=$((failures + 1)); }
done
# --help points at no section of its own it lacks.
help=$("$tool" --help)
for section in RECORDS FIELDS OUTPUT; do
  ! grep -qE "$section (below|above)" <<< "$help" || { echo "FAIL: --help points at $section"; failures=$((failures + 1)); }
done
# Dated, as a release's page is.
tail -n 1 <<< "$text" | grep -qE '(^| )[0-9]{4}-[0-9]{2}-[0-9]{2}( |$)' || { echo "FAIL: no date"; failures=$((failures + 1)); }
# The manual's own option texts, not the parser's one-line reminders.
for reminder in "Print this help message and exit" "Display program version information and exit"; do
  ! grep -qF "$reminder" <<< "$text" || { echo "FAIL: help's '$reminder'"; failures=$((failures + 1)); }
done
# Every status, and the mend's example.
for status in 0 1 2 3; do
  sed -n '/^EXIT STATUS$/,/^[A-Z]/p' <<< "$text" | grep -qE "^ *$status( |$)" ||
    { echo "FAIL: no status $status"; failures=$((failures + 1)); }
done
grep -q -- '-----BEGIN CERTIFICATE-----' <<< "$text" || { echo "FAIL: no mend example"; failures=$((failures + 1)); }
options=$(sed -n '/^Options:$/,/^$/p' <<< "$("$tool" --help)" | grep -o -- '--\?[a-z][a-z-]*' | sort -u)
fields=$("$tool" --help | sed -n 's/^ *[0-9]\+  \([A-Za-z]\+\) .*/\1/p')
[ -n "$options" ] && [ -n "$fields" ] || { echo "FAIL: no options or fields read from --help"; exit 1; }
for word in $options $fields; do
  grep -qw -- "$word" <<< "$text" || { echo "FAIL: the man page lacks $word"; failures=$((failures + 1)); }
done
# Each field with where it is read.
number=0
for field in $fields; do
  grep -A 3 -E "^ *$number, $field " <<< "$text" | grep -qE 'line [0-9]+' ||
    { echo "FAIL: $field: no line it is read from"; failures=$((failures + 1)); }
  number=$((number + 1))
done
[ "$failures" -eq 0 ] || exit 1
echo "man page renders without warnings and names every option and field"
