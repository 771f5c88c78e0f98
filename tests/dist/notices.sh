#!/usr/bin/env bash
# Every Debian source package that a shipped binary takes code from has a line in packaging/third-party
# for that binary, so a new dependency cannot arrive without its notice. What each binary takes comes from
# the build itself: the headers the compiler read for every object linked in (ninja's deps log) and every
# file the linker opened (the link run again with --trace), each traced to its package by dpkg.
#   notices.sh SOURCE_DIR   (after cmake -P cmake/dist.cmake)
set -euo pipefail
source_dir=$(realpath "$1")
table=$source_dir/packaging/third-party
[ -f "$table" ] || { echo "FAIL: no $table"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The files outside the tree that went into OUTPUT of the ninja build in BUILD, one per line.
inputs() {
  local build=$1 output=$2 link word
  link=$(ninja -C "$build" -t commands "$output" | tail -n 1)
  local objects=()
  for word in $link; do
    case $word in
      *.o | *.obj) objects+=("$word") ;;
      # Our own static libraries: the objects in them.
      -*) ;;
      *.a) [[ $word == /* ]] || mapfile -t -O "${#objects[@]}" objects < <(
             ninja -C "$build" -t query "$word" | sed -n '/^  input:/,/^  outputs:/{/^    [^|]/s/^ *//p}') ;;
    esac
  done
  ((${#objects[@]} > 0)) || { echo "FAIL: no objects on the link line of $output" >&2; return 1; }
  ninja -C "$build" -t deps "${objects[@]}" | sed -n 's/^    \(\/.*\)/\1/p'
  # The link once more, into a scratch file, listing what the linker opens.
  link=${link#: && }
  link=${link% && :}
  link=${link/ -o $output / -o $work/linked }
  link=$(sed 's/ -Wl,--out-implib,[^ ]*//' <<< "$link")
  (cd "$build" && eval "$link -Wl,--trace") | grep '^/'
}

failures=0
for binary in "$source_dir"/build/dist/{linux-x86_64,win32,win64}/*; do
  folder=$(basename "$(dirname "$binary")")
  name=$folder/$(basename "$binary")
  build=$source_dir/build/dist-${folder%-x86_64}
  inputs "$build" "bin/$(basename "$binary")" | { grep -v -e "^$source_dir/" -e '^/tmp/' || true; } |
    xargs -r realpath -m -s | LC_ALL=C sort -u > "$work/files"
  [ -s "$work/files" ] || { echo "FAIL: $name: no inputs found"; failures=$((failures + 1)); continue; }
  # PACKAGE PATH per file, asked in one go; a path dpkg does not know is tried again with its links resolved
  # and without /usr (a merged /usr holds /lib's files under both names).
  (xargs dpkg -S < "$work/files" 2>/dev/null || true) | grep -v '^diversion ' |
    sed 's/^\([^ ]*\): \(.*\)$/\1 \2/' | while read -r packages file; do
      for package in ${packages//,/ }; do echo "${package%%:*} $file"; done
    done > "$work/owners"
  while read -r file; do
    grep -q " $file\$" "$work/owners" && continue
    resolved=$(realpath "$file")
    owner=$(dpkg -S "$resolved" 2>/dev/null || dpkg -S "${resolved#/usr}" 2>/dev/null || true)
    [ -n "$owner" ] || { echo "FAIL: $name: $file belongs to no package"; failures=$((failures + 1)); continue; }
    echo "${owner%%[:,]*} $file" >> "$work/owners"
  done < "$work/files"
  for package in $(cut -d' ' -f1 "$work/owners" | sort -u); do
    source=$(dpkg-query -W -f='${source:Package}' "$package")
    covered=$(awk -F' [|] ' -v source="$source" -v binary="$name" '
      /^#/ || NF < 6 { next }
      { n = split($2, sources, " "); m = split($6, binaries, " "); s = b = 0
        for (i = 1; i <= n; ++i) s = s || sources[i] == source
        for (i = 1; i <= m; ++i) b = b || binaries[i] == binary
        if (s && b) print $1 }' "$table")
    if [ -z "$covered" ]; then
      echo "FAIL: $name takes code from $source ($package: $(grep -m 1 "^$package " "$work/owners" | cut -d' ' -f2)) and packaging/third-party names no notice for it there"
      failures=$((failures + 1))
    fi
  done
  echo "$name: $(cut -d' ' -f1 "$work/owners" | sort -u | xargs -r dpkg-query -W -f='${source:Package}\n' | sort -u | paste -sd ' ')"
done
[ "$failures" -eq 0 ] || exit 1
echo "notices: every source package the binaries take code from has its line"
