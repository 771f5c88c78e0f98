#!/usr/bin/env bash
# Writes the notices of what the shipped binaries hold, from packaging/third-party and the Debian
# packages' own copyright files:
#   notices.sh copyright ROOT   the Debian package's machine-readable copyright file; ROOT is the staged
#                               package, where each binary's installed name is looked up
#   notices.sh zip              the Windows zip's notices file: each component's copyright file whole, then
#                               every common licence those files refer to
set -euo pipefail
source_dir=$(realpath "$(dirname "$0")/..")
table=$source_dir/packaging/third-party

# The lines of the table that carry a notice: NAME|NOTICE PACKAGE|STANZAS|LICENCE|BINARIES.
rows() {
  awk -F' [|] ' '/^#/ || NF < 6 || $3 == "-" { next } { print $1 "|" $3 "|" $4 "|" $5 "|" $6 }' "$table"
}

copyright_file() {
  local file=/usr/share/doc/$1/copyright
  [ -f "$file" ] || { echo "notices.sh: no $file: install $1" >&2; exit 1; }
  echo "$file"
}

# The Copyright values of the stanzas of FILE whose first Files pattern is one of PATTERNS, a line each;
# a pattern DIR/* also takes every stanza for files under DIR.
holders() {
  awk -v patterns="$2" '
    BEGIN { n = split(patterns, wanted, " ") }
    /^$/ { take = 0; in_copyright = 0; next }
    /^Files:/ {
      take = 0
      for (i = 1; i <= n; ++i) {
        if ($2 == wanted[i]) take = 1
        if (wanted[i] ~ /\/\*$/ && index($2, substr(wanted[i], 1, length(wanted[i]) - 1)) == 1) take = 1
      }
      next
    }
    /^Copyright:/ { in_copyright = take; if (take) { sub(/^Copyright: */, ""); print }; next }
    /^[ \t]/ { if (in_copyright) { sub(/^[ \t]+/, ""); print }; next }
    { in_copyright = 0 }' "$1"
}

# The text of the stand-alone "License: NAME" paragraph of FILE, its lines as they stand (indented).
licence_text() {
  awk -v name="$2" '
    /^$/ { if (printing) exit; paragraph_start = 1; next }
    paragraph_start && $0 == "License: " name { printing = 1; paragraph_start = 0; next }
    { paragraph_start = 0 }
    printing && /^[ \t]/ { print }' "$1"
}

copyright() {
  local root=$1
  local license holder
  license=$(cat "$source_dir/LICENSE")
  holder=$(sed -n 's/^Copyright (c) //p' <<< "$license" | head -n 1)
  printf 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\nUpstream-Name: pemfields\n\n'
  printf 'Files: *\nCopyright: %s\nLicense: Expat\n' "$holder"
  local binaries binary installed licences=" Expat " extra=()
  binaries=$(rows | cut -d'|' -f5 | tr ' ' '\n' | grep '^linux-' | sort -u)
  for binary in $binaries; do
    # The installed file with the dist binary's bytes (a completion may share its name).
    installed=$(cd "$root" && find . -type f -name "$(basename "$binary")" \
                  -exec cmp -s "$source_dir/build/dist/$binary" {} \; -print | sed 's|^\./||')
    [ -n "$installed" ] || { echo "notices.sh: $binary is not in $root" >&2; exit 1; }
    local names=() comment="" all_holders=("$holder") name package stanzas licence in
    local expression=Expat
    while IFS='|' read -r name package stanzas licence in; do
      [[ " $in " == *" $binary "* ]] || continue
      mapfile -t -O "${#all_holders[@]}" all_holders < <(holders "$(copyright_file "$package")" "$stanzas")
      [[ " $expression " == *" $licence "* ]] || expression+=" and $licence"
      names+=("$name ($licence, from Debian's $package)")
      if [[ $licences != *" $licence "* ]]; then
        licences+="$licence "
        extra+=("$licence|$package")
      fi
    done < <(rows)
    comment=$(printf '%s, ' "${names[@]}")
    comment=${comment%, }
    comment=${comment/%, ${names[-1]}/ and ${names[-1]}}
    printf '\nFiles: %s\nCopyright:' "$installed"
    printf ' %s\n' "${all_holders[@]}"
    printf 'License: %s\n' "$expression"
    printf 'Comment: Besides its own code, it holds code of %s compiled in.\n' "$comment" |
      fold -s -w 78 | sed '2,$s/^/ /; s/ *$//'
  done
  # The project's licence, then each other licence named above, as its package's copyright file words it.
  license=$(sed '1,/^Copyright /d' <<< "$license" | sed '/./,$!d')
  printf '\nLicense: Expat\n'
  sed 's/^$/./; s/^/ /' <<< "$license"
  local entry
  for entry in "${extra[@]}"; do
    printf '\nLicense: %s\n' "${entry%%|*}"
    licence_text "$(copyright_file "${entry#*|}")" "${entry%%|*}" | sed 's/[ \t]*$//'
  done
}

zip_notices() {
  local name package stanzas licence in file referred=()
  cat <<'EOF'
Third-party notices

Besides pemfields' own code (LICENSE), the Windows binaries hold the code below, linked in statically
from the Debian packages the build took it from. Each notice is that package's copyright file as it
stands; the common licences they refer to by their Debian path follow at the end.
EOF
  while IFS='|' read -r name package stanzas licence in; do
    [[ " $in " == *" win"* ]] || continue
    file=$(copyright_file "$package")
    printf '\n\n==== %s: in %s\n==== %s, from %s\n\n' "$name" "$(tr ' ' '\n' <<< "$in" | grep '^win' | paste -sd ' ' | sed 's/ /, /g')" "$licence" "$file"
    cat "$file"
    mapfile -t -O "${#referred[@]}" referred < <(grep -o '/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+]' "$file")
  done < <(rows)
  # Once each: GPL and GPL-3 are one file.
  for file in $(printf '%s\n' "${referred[@]}" | xargs -r realpath -e 2>/dev/null | sort -u); do
    [ -f "$file" ] || continue
    printf '\n\n==== %s\n\n' "$file"
    cat "$file"
  done
}

case ${1:-} in
  copyright) copyright "$2" ;;
  zip) zip_notices ;;
  *) echo "usage: notices.sh copyright ROOT | zip" >&2; exit 2 ;;
esac
