#!/usr/bin/env bash
# The tool over folders of many files, each mode timed as a ratio to cat of the
# same files and to a single-threaded search for BEGIN over them, run in the
# same session, with each run's peak memory.
#   bench/bulk.sh PEMFIELDS [COUNT] [WORK]
# PEMFIELDS is the tool to time (a release build: cmake --preset bench). COUNT
# files of each kind (10,000) are made once into WORK (a new folder under the
# current one, on a disk, since mending waits for it; removed at the end unless
# named) from
# a hundred certificates made with openssl and copied. Each figure is the
# fastest of three runs.
set -euo pipefail
tool=$(realpath "$1")
count=${2:-10000}
if [ -n "${3:-}" ]; then
  work=$3
  mkdir -p "$work"
else
  work=$(mktemp -d "$PWD/bulk.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
distinct=100
for need in openssl rg python3 /usr/bin/time; do
  # ripgrep is for this benchmark only: apt-get install ripgrep
  command -v "$need" >/dev/null || { echo "bulk.sh: needs $need" >&2; exit 2; }
done

# --- The files ----------------------------------------------------------------

seed=$work/seed
mkdir -p "$seed"/{text,bare,own,key,request}
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$seed/key.pem" 2>/dev/null
for i in $(seq 1 "$distinct"); do
  name=$(printf '%03d' "$i")
  openssl req -x509 -new -key "$seed/key.pem" -set_serial "$((0x4D2A7C19 * i))" -days $((365 + i)) \
    -subj "/C=US/ST=California/L=San Francisco/O=Example Corp $i/OU=Web Services/CN=www$i.example.com" \
    -out "$seed/bare/$name.pem"
  openssl x509 -in "$seed/bare/$name.pem" -text > "$seed/text/$name.pem"
done
for i in $(seq 1 $((distinct / 10))); do
  name=$(printf '%03d' "$i")
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$seed/key/$name.pem"
  openssl req -new -key "$seed/key/$name.pem" -subj "/O=Example Corp $i/CN=host$i.example.com" -text \
    -out "$seed/request/$name.pem"
done
"$tool" --listing -o "$seed/own/" "$seed/bare" > /dev/null

# COUNT copies in each kind's folder, round the seeds; the mix is a quarter
# each of certificate-tool listings, the tool's own, keys and requests.
python3 - "$seed" "$work" "$count" <<'PY'
import os, sys
seed, work, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
def seeds(kind):
    folder = os.path.join(seed, kind)
    return [open(os.path.join(folder, n), 'rb').read() for n in sorted(os.listdir(folder))]
kinds = {k: seeds(k) for k in ('text', 'bare', 'own', 'key', 'request')}
mix = ('text', 'own', 'key', 'request')
for kind in ('text', 'bare', 'own', 'mix'):
    folder = os.path.join(work, kind)
    os.mkdir(folder)
    for i in range(count):
        source = mix[i % 4] if kind == 'mix' else kind
        files = kinds[source]
        with open(os.path.join(folder, f'{source}-{i:05d}.pem'), 'wb') as f:
            f.write(files[i % len(files)])
PY
sync

# --- Timing -------------------------------------------------------------------

# The fastest of three runs of a command (its output thrown away), in seconds,
# and the largest peak resident size of the three, in KiB. `before` runs ahead
# of each, untimed.
best() {
  local before=$1
  shift
  local fastest="" peak=0
  for _ in 1 2 3; do
    eval "$before"
    /usr/bin/time -q -f '%e %M' -o "$work/time" "$@" > /dev/null 2>&1 || true
    read -r seconds kib < "$work/time"
    if [ -z "$fastest" ] || python3 -c "import sys; sys.exit(not $seconds < $fastest)"; then fastest=$seconds; fi
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  echo "$fastest $peak"
}

ratio() { python3 -c "print(f'{$1 / max($2, 0.005):.2f}')"; }

echo "$count files of each kind; $(nproc) processors; $(uptime | sed 's/.*load/load/')"
echo
echo "| files | run | seconds | x cat | x rg -j1 | peak MiB |"
echo "|---|---|---|---|---|---|"
for kind in text bare own mix; do
  dir=$work/$kind
  read -r cat_s cat_kib < <(best : sh -c "cat \"\$1\"/*" sh "$dir")
  read -r rg_s rg_kib < <(best : rg -j1 -c BEGIN "$dir")
  row() {
    local what=$1 before=$2
    shift 2
    read -r s kib < <(best "$before" "$@")
    echo "| $kind | $what | $s | $(ratio "$s" "$cat_s") | $(ratio "$s" "$rg_s") | $((kib / 1024)) |"
  }
  echo "| $kind | cat | $cat_s | 1.00 | $(ratio "$cat_s" "$rg_s") | $((cat_kib / 1024)) |"
  echo "| $kind | rg -j1 -c BEGIN | $rg_s | $(ratio "$rg_s" "$cat_s") | 1.00 | $((rg_kib / 1024)) |"
  row reading : "$tool" "$dir"
  row --check : "$tool" --check "$dir"
  row --json : "$tool" --json "$dir"
  row "--listing -o DIR/" "rm -rf '$work/out'" "$tool" --listing -o "$work/out/" "$dir"
  # Mending a fresh copy each time; cp + sync of the same files is its floor.
  row "cp + sync" "rm -rf '$work/copy'; sync" sh -c "cp -r \"\$1\" \"\$2\" && sync" sh "$dir" "$work/copy"
  row --in-place "rm -rf '$work/copy'; cp -r '$dir' '$work/copy'; sync" "$tool" --listing --in-place "$work/copy"
done
