#!/usr/bin/env bash
# Bash completes what the generated script promises: options from their start, field names after -f (any
# case, after a comma, after --fields=), files elsewhere and after --.
#   completion.sh SHARE   (the folder the completions are installed under)
set -euo pipefail
script=$(realpath "$1/bash-completion/completions/pemfields")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch site.pem site.crt
# What bash offers for the last of the words, as it calls the function: COMP_WORDS and COMP_CWORD set.
offers() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _pemfields; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$script" "$@" | LC_ALL=C sort | paste -sd ' '
}
failures=0
# words|offered (blank-separated, sorted)
while IFS='|' read -r words expected; do
  read -ra line <<< "$words"
  got=$(offers "${line[@]}")
  if [ "$got" != "$expected" ]; then
    echo "FAIL: '$words' offers '$got', not '$expected'"
    failures=$((failures + 1))
  fi
done <<'CASES'
pemfields --li|--listing
pemfields -f Com|CommonName
pemfields -f com|CommonName
pemfields --fields Co|CommonName Country
pemfields --fields = Dur|Duration
pemfields -f Version,Ser|Version,SerialNumber
pemfields --json --re|--recursive
pemfields -o site.p|site.pem
pemfields site.|site.crt site.pem
pemfields --generate b|bash
pemfields -- --li|
CASES
# An empty word after the options offers the files.
[ "$(offers pemfields "")" = "site.crt site.pem" ] || { echo "FAIL: no files for an empty word"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] || exit 1
echo "bash completes options, fields and files"
