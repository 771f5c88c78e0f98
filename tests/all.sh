#!/usr/bin/env bash
# Every test: native, under AddressSanitizer with UndefinedBehaviorSanitizer,
# under ThreadSanitizer, the 32-bit DLL read and run by a test loader, the boundary
# suites as 32-bit Linux code under qemu, the 64-bit DLL
# and boundary tests under Wine, each fuzz target for a bounded time, and the
# dist folder with the Debian package and the Windows zip.
set -euo pipefail
cd "$(dirname "$0")/.."
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
# .ci/install puts the trust store in place: a suite that finds none fails.
export PEMFIELDS_TRUST_STORE_REQUIRED=1
log=$(mktemp)
trap 'rm -f "$log"' EXIT
total=0
# Layout first: it takes a second and a difference is cheapest to see here.
bash tests/format.sh
for preset in dev asan tsan mingw32 linux32 mingw64 fuzz; do
  echo "=== $preset ==="
  # ThreadSanitizer cannot map its shadow memory on kernels with high address
  # randomisation; without randomisation it always can.
  run=()
  [ "$preset" = tsan ] && run=(setarch "$(uname -m)" -R)
  "${run[@]}" cmake --workflow --preset "$preset" | tee "$log"
  ran=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  total=$((total + ${ran:-0}))
done
echo "=== dist ==="
cmake -P cmake/dist.cmake
# One SHA256SUMS, over what is downloaded: it checks the two packages alone.
downloads=$(mktemp -d)
trap 'rm -f "$log"; rm -rf "$downloads"' EXIT
[ "$(cut -d' ' -f3 build/dist/SHA256SUMS | LC_ALL=C sort | paste -sd ' ')" = \
  "$(cd build/dist && ls pemfields_*_amd64.deb pemfields-*-windows.zip | LC_ALL=C sort | paste -sd ' ')" ]
cp build/dist/pemfields_*_amd64.deb build/dist/pemfields-*-windows.zip build/dist/SHA256SUMS "$downloads"
(cd "$downloads" && sha256sum -c SHA256SUMS)
# Every Debian source package a binary takes code from has its notice.
bash tests/dist/notices.sh .
# Stripped: no debug sections, the static runtime's included.
for binary in build/dist/win32/pemfields.dll build/dist/win64/pemfields.dll build/dist/win64/pemfields.exe \
              build/dist/linux-x86_64/libpemfields.so build/dist/linux-x86_64/pemfields; do
  if objdump -h "$binary" | grep -q '\.debug'; then echo "$binary has debug sections"; exit 1; fi
done
# The shipped libraries, stripped and link-time optimised: each export still a
# function in the code section.
for library in win32/pemfields.dll:pe32:i686-w64-mingw32 win64/pemfields.dll:pe32+:x86_64-w64-mingw32 \
               linux-x86_64/libpemfields.so:elf:x86_64-linux-gnu; do
  IFS=: read -r file format tools <<< "$library"
  cmake -DLIBRARY="build/dist/$file" -DFORMAT="$format" -DOBJDUMP="$tools-objdump" -DNM="$tools-nm" \
        -DREADELF="$tools-readelf" -P tests/plugin/check_exports.cmake | tail -n 1
done
# The Debian package: lintian finds no error and no warning; unpacked, its
# tool reads the samples and runs every example, its man page renders without
# warnings, its bash completion completes, its binaries are the dist's.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/dist-linux/CMakeCache.txt)
deb=build/dist/pemfields_${version}_amd64.deb
zip=build/dist/pemfields-${version}-windows.zip
lintian --fail-on error,warning "$deb" > "$log" 2>&1 || { cat "$log"; exit 1; }
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ]
# Its bash completion loads only through bash-completion.
[ "$(dpkg-deb -f "$deb" Recommends)" = bash-completion ]
unpacked=$(mktemp -d)
trap 'rm -f "$log"; rm -rf "$downloads" "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked/deb"
tool=$unpacked/deb/usr/bin/pemfields
cmp "$tool" build/dist/linux-x86_64/pemfields
cmp "$unpacked/deb/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/pemfields/libpemfields.so" \
    build/dist/linux-x86_64/libpemfields.so
[ "$("$tool" --version)" = "pemfields $version" ]
"$tool" examples/*.pem > "$log" 2> /dev/null
for sample in examples/*.pem; do grep -qx "$sample" "$log"; done
[ "$(grep -c '^  Algorithm: ' "$log")" -eq "$(ls examples/*.pem | wc -l)" ]
bash tests/cli/man_page.sh "$tool" "$unpacked/deb/usr/share/man/man1/pemfields.1.gz"
bash tests/cli/completion.sh "$unpacked/deb/usr/share"
# The guide beside the man page; the copyright file names what the tool holds
# of others, by Files: stanza, with each licence's text.
cmp <(zcat "$unpacked/deb/usr/share/doc/pemfields/README.md.gz") README.md
copyright=$unpacked/deb/usr/share/doc/pemfields/copyright
for stanza in "Files: *|License: Expat" "Files: usr/bin/pemfields|License: Expat and BSD-3-clause" \
              "Files: usr/bin/pemfields| 2009 Florian Loitsch" \
              "Files: usr/bin/pemfields| 2008-2009 Bjoern Hoehrmann <bjoern@hoehrmann.de>" \
              "License: BSD-3-clause| Redistribution and use in source and binary forms, with or without"; do
  grep -A 6 -x -F "${stanza%%|*}" "$copyright" | grep -q -x -F "${stanza#*|}" ||
    { echo "$copyright: no '${stanza%%|*}' with '${stanza#*|}'"; exit 1; }
done
bash tests/cli/examples.sh "$tool" "$unpacked/deb/usr/share/man/man1/pemfields.1.gz" README.md | tail -n 1
# The Windows zip: its files, their sums, and in each binary the version
# resource Windows shows in the file's properties.
# Its files under one folder named after it, the notices of what the
# binaries hold among them.
top=$(basename "$zip" .zip)
[ "$(unzip -l "$zip" | awk 'NR > 3 && $4 != "" { print $4 }' | grep -v '^-*$' | LC_ALL=C sort | paste -sd ' ')" = \
  "$top/LICENSE $top/README.md $top/THIRD-PARTY-NOTICES.txt $top/win32/pemfields.dll $top/win64/pemfields-completion.ps1 $top/win64/pemfields.dll $top/win64/pemfields.exe" ] ||
  { unzip -l "$zip"; echo "$zip: not the files under $top/"; exit 1; }
(cd "$unpacked" && unzip -q "$OLDPWD/$zip" -d zip)
for notice in "==== CLI11: in win64/pemfields.exe" "==== nlohmann/json: in win64/pemfields.exe" \
              "==== the mingw-w64 runtime" "==== the GCC runtime" "GCC RUNTIME LIBRARY EXCEPTION"; do
  grep -q -F "$notice" "$unpacked/zip/$top/THIRD-PARTY-NOTICES.txt" || { echo "$zip: no notice '$notice'"; exit 1; }
done
copyright=$(grep -m 1 '^Copyright ' LICENSE)
for binary in win32/pemfields.dll win64/pemfields.dll win64/pemfields.exe; do
  cmp "$unpacked/zip/$top/$binary" "build/dist/$binary"
  strings -el "$unpacked/zip/$top/$binary" > "$log"
  for pair in "FileVersion=$version" "ProductVersion=$version" "ProductName=pemfields" "LegalCopyright=$copyright"; do
    [ "$(grep -m 1 -A 1 -x "${pair%%=*}" "$log" | tail -n 1)" = "${pair#*=}" ] || { echo "$binary: not $pair"; exit 1; }
  done
  [ -n "$(grep -m 1 -A 1 -x FileDescription "$log" | tail -n 1)" ]
done
# The tool's manifest, which lets every mode reach paths past 260 characters.
grep -q '<ws2:longPathAware>true</ws2:longPathAware>' "$unpacked/zip/$top/win64/pemfields.exe" ||
  { echo "win64/pemfields.exe: no long-path manifest"; exit 1; }
echo "packages: lintian clean, the unpacked tool and the zip's binaries as built, version $version throughout"
# Reproducible: the same bytes when built from another folder.
copy=$(mktemp -d)
trap 'rm -f "$log"; rm -rf "$downloads" "$unpacked" "$copy"' EXIT
tar --exclude=./build -cf - . | tar -xf - -C "$copy"
(cd "$copy" && cmake -P cmake/dist.cmake > /dev/null)
diff build/dist/SHA256SUMS "$copy/build/dist/SHA256SUMS"
echo "dist: the same SHA256SUMS from $copy"
echo "tests: $total passed, 0 failed"
