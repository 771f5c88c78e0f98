#!/usr/bin/env bash
# Runs every example that --help, the man page and the README's code blocks give, as written, in a folder of
# certificates made for them, and checks that each does what its comment says. Each source's examples run in
# order in a fresh copy of the folder, since later ones read what earlier ones wrote; an example with no check
# below fails the run, so a new one cannot go untried.
#   examples.sh TOOL MAN_PAGE README
set -euo pipefail
tool=$(realpath "$1") man_page=$(realpath "$2") readme=$(realpath "$3")
make=$(cd "$(dirname "$0")/.." && pwd)/peer/make_listing.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$tool" "$work/bin/pemfields"
export PATH=$work/bin:$PATH LC_ALL=C.UTF-8

# --- The folder: site.crt with the values the README shows, a bundle, DER, a request; certificates/ of
# certificate files; store/ of listings a certificate tool printed (they read wrong) and one that reads right.
fixture=$work/fixture
mkdir -p "$fixture/certificates/sub" "$fixture/store/sub"
block() { sed -n '/-----BEGIN/,/-----END/p'; }
listing() { # OUT SERIAL SUBJECT: a certificate tool's listing of a new certificate
  "$make" cert "$1" ec "$2" 20250101000000Z 20260101000000Z "$3"
}
listing "$work/site.txt" 2A /C=AA/ST=BB/L=CC/O=DD/OU=EE/title=FF/CN=GG/emailAddress=HH
block < "$work/site.txt" > "$fixture/site.crt"
for name in one two www mail inner ca; do
  listing "$work/$name.txt" 1F "/C=AA/O=Example/CN=$name.example"
done
cat <(block < "$work/one.txt") <(block < "$work/two.txt") > "$fixture/bundle.pem"
openssl x509 -in "$work/ca.txt" -outform DER -out "$fixture/ca.der"
"$make" request "$work/req.txt" ec /C=AA/CN=request.example
block < "$work/req.txt" > "$fixture/req.csr"
block < "$work/www.txt" > "$fixture/certificates/www.crt"
openssl x509 -in "$work/mail.txt" -outform DER -out "$fixture/certificates/mail.cer"
block < "$work/inner.txt" > "$fixture/certificates/sub/inner.pem"
cp "$work/www.txt" "$fixture/store/www.pem"
cp "$work/mail.txt" "$fixture/store/sub/mail.pem"
pemfields --listing -o "$fixture/store/site.pem" "$fixture/site.crt"

# --- Checks -------------------------------------------------------------------------------------------------
failures=0
fail() {
  echo "FAIL: $command: $*"
  sed 's/^/  out: /' "$work/out" | head -n 20
  sed 's/^/  err: /' "$work/err" | head -n 20
  failures=$((failures + 1))
}
expect_status() { [ "$status" -eq "$1" ] || fail "status $status, not $1"; }
# FILE... read right: the plug-in's values are those of their certificates.
reads_right() { pemfields --check "$@" > /dev/null 2>&1 || fail "$* should read right"; }
has() { grep -qF -- "$1" "$work/out" || fail "no line holding '$1'"; }
hasnt() { ! grep -qF -- "$1" "$work/out" || fail "a line holding '$1'"; }

check() {
  case $command in
    "pemfields --listing -o site.pem site.crt" | "pemfields --listing site.crt > site.pem")
      expect_status 0
      reads_right site.pem
      [ "$(pemfields -f CommonName site.pem)" = $'site.pem\n  CommonName: GG' ] || fail "site.pem's CommonName"
      ;;
    "pemfields site.pem")
      expect_status 0
      # The values the README shows, in field order.
      [ "$(head -n 7 "$work/out")" = $'site.pem\n  Version: 3\n  SerialNumber: 0x2a\n  From: 2025-01-01\n  To: 2026-01-01\n  Duration: 365\n  Country: AA' ] ||
        fail "not the README's values"
      [ "$(grep -c '^  [A-Za-z]*: ' "$work/out")" -eq 14 ] || fail "not fourteen fields"
      ;;
    "pemfields --listing -o listings/ -r certificates/")
      expect_status 0
      # Each in its place below the folder named.
      reads_right listings/www.pem listings/mail.pem listings/sub/inner.pem
      [ ! -e listings/inner.pem ] || fail "sub/inner.pem's listing outside listings/sub/"
      ;;
    "pemfields --listing -o listings/ bundle.pem *.der req.csr")
      expect_status 0
      reads_right listings/bundle-1.pem listings/bundle-2.pem listings/ca.pem listings/req.pem
      [ "$(pemfields -f CommonName listings/bundle-2.pem)" = $'listings/bundle-2.pem\n  CommonName: two.example' ] ||
        fail "the bundle's second listing"
      ;;
    "pemfields --csv -f CommonName,To -r listings/")
      expect_status 0
      # In the order named.
      [ "$(head -n 1 "$work/out")" = $'file,CommonName,CommonName_error,To,To_error,differs,error' ] ||
        fail "not the two fields' header"
      has "listings/www.pem,www.example,,2026-01-01,,false,"
      [ "$(wc -l < "$work/out")" -eq $(($(find listings -name '*.pem' | wc -l) + 1)) ] || fail "not a row per listing"
      ;;
    "pemfields --check -r store/" | "pemfields --check store/")
      hasnt "store/site.pem: reads wrong"
      if [ "$mended" ]; then
        expect_status 0
        hasnt "reads wrong"
      else
        expect_status 1
        has "store/www.pem: reads wrong: "
        has "Algorithm shows"
        if [[ $command == *-r* ]]; then has "store/sub/mail.pem: reads wrong"; else hasnt "store/sub/"; fi
      fi
      ;;
    "pemfields --listing --in-place -r store/" | "pemfields --listing --in-place store/")
      expect_status 0
      mended=1
      has "store/www.pem: mended"
      reads_right store/www.pem store/site.pem
      # Each file's blocks kept.
      cmp -s <(block < store/www.pem) <(block < "$work/www.txt") || fail "store/www.pem's block changed"
      if [[ $command == *-r* ]]; then reads_right store/sub/mail.pem; fi
      ;;
    *) fail "no check for this example" ;;
  esac
}

# Runs one source's examples ("command<TAB>comment" lines), in order, in a fresh copy of the folder.
run() {
  local source=$1 examples=$2 comment
  [ -n "$examples" ] || { echo "FAIL: $source gives no examples"; failures=$((failures + 1)); return; }
  rm -rf "$work/run" && cp -r "$fixture" "$work/run"
  mended=
  while IFS=$'\t' read -r command comment; do
    status=0
    cd "$work/run"
    bash -c "$command" > "$work/out" 2> "$work/err" || status=$?
    echo "$source: $command  # $comment"
    check
    cd "$work"
  done <<< "$examples"
}

# --help as wide as it goes: "  COMMAND  COMMENT" under "Examples:", the two columns two blanks or more apart.
run "--help" "$(COLUMNS=120 pemfields --help | sed -n '/^Examples:$/,/^$/s/^  \(pemfields.*[^ ]\)  \+\(.*\)/\1\t\2/p')"
# --help in 80 columns: each command, then its comment indented below.
run "--help in 80 columns" "$(COLUMNS=80 pemfields --help | sed -n '/^Examples:$/,/^$/p' |
  awk '/^  pemfields/ { sub(/^ +/, ""); command = $0; next } command != "" && NF { sub(/^ +/, ""); print command "\t" $0; command = "" }')"
# The man page as man renders it: the command, then its comment indented below.
run "man page" "$(MANWIDTH=200 man -l "$man_page" 2>/dev/null | sed -n '/^EXAMPLES/,/^[A-Z]/p' |
  awk '/^       pemfields/ { sub(/^ +/, ""); command = $0; next } command != "" && NF { sub(/^ +/, ""); print command "\t" $0; command = "" }')"
# The README: each code block apart; a command alone or after "$ ", its comment after " # ".
code=$(awk '/^```/ { inside = !inside; blocks += inside; next } inside { print blocks "\t" $0 }' "$readme")
for number in $(cut -f 1 <<< "$code" | uniq); do
  examples=$(sed -n "s/^$number\t\(\$ \)\?\(pemfields .*\)/\2/p" <<< "$code" | sed 's/ *# \(.*\)/\t\1/; s/ *$//')
  [ -z "$examples" ] || run "README block $number" "$examples"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "every example does what it says"
