#!/usr/bin/env bash
# User-space instructions per request, counted by callgrind: for each field,
# and the mean over all fourteen. The same count on every run of one binary.
#   bench/instructions.sh [REQUEST_LOOP] [LISTING]
set -euo pipefail
loop=${1:-build/bench/bin/pemfields_request_loop}
listing=${2:-examples/rsa-2048-compat.pem}  # the listing the budget is held on
count() {  # rounds [field]
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$loop" "$listing" "$@" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
rounds=1000
for field in $(seq 0 13); do
  echo "field $field: $(( ($(count $rounds "$field") - $(count 0 "$field")) / rounds ))"
done
echo "mean: $(( ($(count $rounds) - $(count 0)) / (rounds * 14) ))"
