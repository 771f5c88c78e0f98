#!/usr/bin/env bash
# A system failure names the system's reason: standard output on a full
# device, listings on a full disk, and no temporary file in a folder the
# user may not write. Needs
# root for a device node of its own and for a user who lacks the rights.
# Usage: system_reasons.sh TOOL EXAMPLES
set -u
tool=$1 examples=$2
[ "$(id -u)" -eq 0 ] || { echo "needs root: skipped"; exit 77; }
work=$(mktemp -d)
trap '! mountpoint -q "$work/disk" || umount "$work/disk"; rm -rf "$work"' EXIT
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

# A full disk of our own under -o DIR/: the run ends at the first listing that does not fit, with one message
# that counts the files whose listings are not written; what was written is whole, and no temporary file is left.
mkdir "$work/disk" "$work/certs"
if mount -t tmpfs -o size=64k pemfields-test "$work/disk" 2> "$work/err"; then
  for i in $(seq 10 49); do cp "$examples/rsa-2048-compat.pem" "$work/certs/c$i.crt"; done
  "$tool" --listing -o "$work/disk/out/" "$work/certs" > "$work/out" 2> "$work/err"
  status=$?
  written=$(find "$work/disk/out" -name '*.pem' | wc -l)
  [ $status -eq 1 ] || fail "full disk: status $status"
  [ "$written" -gt 0 ] && [ "$written" -lt 40 ] || fail "full disk: $written of 40 listings written"
  [ "$(wc -l < "$work/err")" -eq 1 ] || fail "full disk: not one message: $(cat "$work/err")"
  grep -qx "pemfields: cannot write $work/disk/out/c$((10 + written)).pem: No space left on device; the run ends there, the listings of $((40 - written)) files not written" "$work/err" ||
    fail "full disk: $(cat "$work/err")"
  [ "$(find "$work/disk/out" -mindepth 1 | wc -l)" -eq "$written" ] || fail "full disk: more than the listings left"
  "$tool" --check "$work/disk/out" > "$work/out" 2>&1 || fail "full disk: a listing written does not read right"
  # One file named with -o on the same full disk: said, not only a status.
  "$tool" --listing -o "$work/disk/one.pem" "$examples/rsa-2048-compat.pem" > "$work/out" 2> "$work/err"
  status=$?
  [ $status -eq 1 ] || fail "full disk, one file: status $status"
  grep -qx "pemfields: cannot write $work/disk/one.pem: No space left on device" "$work/err" ||
    fail "full disk, one file: '$(cat "$work/err")'"
  [ ! -e "$work/disk/one.pem" ] || fail "full disk, one file: a part of it left"
  umount "$work/disk"
else
  echo "full disk: skipped, a tmpfs cannot be mounted here"
fi

echo "$failures failed"
[ $failures -eq 0 ]
