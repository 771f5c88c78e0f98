#!/usr/bin/env bash
# Every test: native, under AddressSanitizer with UndefinedBehaviorSanitizer,
# under ThreadSanitizer, the 32-bit DLL checked by reading it, the 64-bit DLL
# and boundary tests under Wine, and each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
for preset in dev asan tsan mingw32 mingw64 fuzz; do
  echo "=== $preset ==="
  cmake --workflow --preset "$preset"
done
echo "=== dist ==="
cmake -P cmake/dist.cmake
(cd build/dist && sha256sum -c SHA256SUMS)
echo "all six test runs passed (dev, asan, tsan, mingw32, mingw64, fuzz) and the dist folder checks"
