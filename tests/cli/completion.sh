#!/usr/bin/env bash
# Bash, zsh and fish each complete what the generated scripts promise, run in the shell itself: options
# from their start, field names after -f in any case (after a comma, after --fields=), files elsewhere and
# after --.
#   completion.sh SHARE   (the folder the completions are installed under)
set -euo pipefail
share=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/here"
cd "$work/here"
touch site.pem site.crt

# What each shell offers for the last word of a command line, sorted, blank-separated. A list's earlier
# items are left out ("Version,Ser" offers "SerialNumber"): shells differ in whether they repeat them.
bash_offers() {
  local words
  read -ra words <<< "$1"
  [[ $1 != *' ' ]] || words+=("")
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _pemfields; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$share/bash-completion/completions/pemfields" "${words[@]}"
}
# zsh in a pseudo-terminal, its completion system loaded, Tab pressed after the line; every match the
# completion functions add is written to a file.
cat > "$work/offers.zsh" <<'EOF'
zmodload zsh/zpty
folder=$1 line=$2 matches=$3
zpty shell zsh -f -i
zpty -w shell "PS1=''; fpath=($folder \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w shell "compadd() { if (( \${@[(I)-[OAD]]} )); then builtin compadd \"\$@\"; return; fi;
  local -a added; builtin compadd -A added \"\$@\"; (( \$#added )) && print -rl -- \$added >> $matches;
  builtin compadd \"\$@\"; }"
# The completion system calls comppostfuncs once it is through: the mark it writes says so, and only
# then is the next key typed (typed ahead, it can cut the completion short).
zpty -w shell "_finished() { print -r -- '<'finished'>' > /dev/tty; }; comppostfuncs=(_finished)"
zpty -w shell "zstyle ':completion:*' menu no; print -r -- '<'ready'>'"
zpty -r shell out '*<ready>*'
zpty -w -n shell "$line"$'\t'
zpty -r shell out '*<finished>*'
zpty -w shell $'\C-u'"print -r -- '<'done'>'"
zpty -r shell out '*<done>*'
zpty -d shell
EOF
zsh_offers() {
  rm -f "$work/matches"
  timeout 30 zsh -f "$work/offers.zsh" "$share/zsh/vendor-completions" "${1// = /=}" "$work/matches"
  [ ! -f "$work/matches" ] || cat "$work/matches"
}
fish_offers() {
  fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$share/fish/vendor_completions.d/pemfields.fish" \
    "${1// = /=}" | cut -f1
}

failures=0
for shell in bash zsh fish; do
  # line|offered (the last item of a list, blank-separated, sorted)
  while IFS='|' read -r line expected; do
    got=$("${shell}_offers" "$line" | sed 's/^.*,//; s/^--fields=//' | LC_ALL=C sort -u | paste -sd ' ')
    if [ "$got" != "$expected" ]; then
      echo "FAIL: $shell: '$line' offers '$got', not '$expected'"
      failures=$((failures + 1))
    fi
  done <<'CASES'
pemfields --li|--listing
pemfields -f Com|CommonName
pemfields -f com|CommonName
pemfields -f VERS|Version
pemfields --fields co|CommonName Country
pemfields --fields = Dur|Duration
pemfields -f Version,Ser|SerialNumber
pemfields -f version,ser|SerialNumber
pemfields -f to,EM|Email
pemfields --json --re|--recursive
pemfields -o site.p|site.pem
pemfields site.|site.crt site.pem
pemfields --generate b|bash
pemfields -- --li|
CASES
done
# fish puts a match that differs in case in place of the whole word: the option and the names before a
# comma stay in it.
while IFS='|' read -r line expected; do
  got=$(fish_offers "$line" | paste -sd ' ')
  [ "$got" = "$expected" ] || { echo "FAIL: fish: '$line' offers '$got', not '$expected'"; failures=$((failures + 1)); }
done <<'CASES'
pemfields --fields=al|--fields=Algorithm
pemfields -fal|-fAlgorithm
pemfields --fields=version,al|--fields=version,Algorithm
CASES
# An empty word after the options offers the files.
for shell in bash zsh fish; do
  [ "$("${shell}_offers" "pemfields " | LC_ALL=C sort | paste -sd ' ')" = "site.crt site.pem" ] ||
    { echo "FAIL: $shell: no files for an empty word"; failures=$((failures + 1)); }
done
[ "$failures" -eq 0 ] || exit 1
echo "bash, zsh and fish complete options, fields in any case and files"
