#!/usr/bin/env bash
# A system failure names the system's reason: standard output on a full
# device, and no temporary file in a folder the user may not write. Needs
# root for a device node of its own and for a user who lacks the rights.
# Usage: system_reasons.sh TOOL EXAMPLES
set -u
tool=$1 examples=$2
[ "$(id -u)" -eq 0 ] || { echo "needs root: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A full device of our own (the same kind as the system's), never the system's node.
mknod "$work/full" c 1 7 || fail "no device node could be made"
"$tool" "$examples"/reader-form.pem > "$work/full" 2> "$work/err"
status=$?
[ $status -eq 3 ] || fail "full device: status $status"
grep -qx "pemfields: cannot write to standard output: No space left on device" "$work/err" ||
  fail "full device: $(cat "$work/err")"

# A file a user may write in a folder they may not: no temporary file, and why.
mkdir "$work/locked"
grep -v 'Version' "$examples/reader-form.pem" > "$work/locked/site.pem"
chown nobody "$work/locked/site.pem"
chmod 755 "$work/locked"
setpriv --reuid=nobody --regid=nogroup --clear-groups "$tool" --listing --in-place "$work/locked/site.pem" \
  > "$work/out" 2> "$work/err"
status=$?
[ $status -eq 1 ] || fail "locked folder: status $status"
grep -q "no temporary file could be made beside it: Permission denied" "$work/err" ||
  fail "locked folder: $(cat "$work/err")"

echo "$failures failed"
[ $failures -eq 0 ]
