#!/usr/bin/env bash
# Every C and C++ file as .clang-format lays it out: a difference fails, with the
# files named, so layout never drifts between hands.
set -euo pipefail
cd "$(dirname "$0")/.."
differ=()
while IFS= read -r file; do
  clang-format --style=file "$file" | cmp -s - "$file" || differ+=("$file")
done < <(git ls-files '*.c' '*.cpp' '*.h')
if ((${#differ[@]} > 0)); then
  printf 'not as .clang-format lays it out (run clang-format -i on it): %s\n' "${differ[@]}"
  exit 1
fi
echo "format: every C and C++ file as .clang-format lays it out"
