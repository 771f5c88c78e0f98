#!/usr/bin/env bash
# Every test: native, under AddressSanitizer with UndefinedBehaviorSanitizer,
# under ThreadSanitizer, the 32-bit DLL checked by reading it, the 64-bit DLL
# and boundary tests under Wine, each fuzz target for a bounded time, and the
# dist folder.
set -euo pipefail
cd "$(dirname "$0")/.."
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
total=0
for preset in dev asan tsan mingw32 mingw64 fuzz; do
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
echo "tests: $total passed, 0 failed"
