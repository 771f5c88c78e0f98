#!/usr/bin/env bash
# User-space instructions per request, counted by callgrind: for each field,
# and the mean over all fourteen, alone in the process and with a second
# thread alive (as in a host). The same count on every run of one binary.
#   bench/instructions.sh [REQUEST_LOOP] [LISTING]
set -euo pipefail
loop=${1:-build/bench/bin/pemfields_request_loop}
listing=${2:-examples/rsa-2048-compat.pem}  # the listing the budget is held on
rounds=1000
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
count() {  # OPTIONS... ROUNDS [FIELD]
  valgrind --tool=callgrind --callgrind-out-file="$out/callgrind" "$loop" "$@" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
per_request() {  # alone|thread all|FIELD: the difference of 1,000 rounds and none, per request
  local options=("$listing") fields=() requests=$((rounds * 14))
  [ "$1" = thread ] && options=(--thread "$listing")
  [ "$2" != all ] && fields=("$2") && requests=$rounds
  echo $(( ($(count "${options[@]}" $rounds "${fields[@]}") - $(count "${options[@]}" 0 "${fields[@]}")) / requests ))
}
echo "per request: alone, with a second thread"
for field in $(seq 0 13); do
  echo "field $field: $(per_request alone "$field"), $(per_request thread "$field")"
done
echo "mean: $(per_request alone all), $(per_request thread all)"
