#!/usr/bin/env bash
# Every test: native, under AddressSanitizer with UndefinedBehaviorSanitizer,
# under ThreadSanitizer, the 32-bit DLL read and run by a test loader, the boundary
# suites as 32-bit Linux code under qemu, the 64-bit DLL
# and boundary tests under Wine, each fuzz target for a bounded time, and the
# dist folder.
set -euo pipefail
cd "$(dirname "$0")/.."
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
# .ci/install puts the trust store in place: a suite that finds none fails.
export PEMFIELDS_TRUST_STORE_REQUIRED=1
log=$(mktemp)
trap 'rm -f "$log"' EXIT
total=0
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
(cd build/dist && sha256sum -c SHA256SUMS)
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
        -DREADELF="$tools-readelf" -P tests/check_exports.cmake | tail -n 1
done
# Reproducible: the same bytes when built from another folder.
copy=$(mktemp -d)
trap 'rm -f "$log"; rm -rf "$copy"' EXIT
tar --exclude=./build -cf - . | tar -xf - -C "$copy"
(cd "$copy" && cmake -P cmake/dist.cmake > /dev/null)
diff build/dist/SHA256SUMS "$copy/build/dist/SHA256SUMS"
echo "dist: the same SHA256SUMS from $copy"
echo "tests: $total passed, 0 failed"
