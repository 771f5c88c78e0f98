#!/usr/bin/env bash
# Every test: native, under AddressSanitizer with UndefinedBehaviorSanitizer,
# under ThreadSanitizer, the 32-bit DLL checked by reading it, the 64-bit DLL
# and boundary tests under Wine, and each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
passed=0
for preset in dev asan tsan mingw32 mingw64 fuzz; do
  echo "=== $preset ==="
  cmake --workflow --preset "$preset"
  passed=$((passed + 1))
done
echo "all six test runs passed (dev, asan, tsan, mingw32, mingw64, fuzz)"
