#!/usr/bin/env bash
# Makes a certificate (or request) with openssl and writes its text listing
# followed by the encoded block, as a certificate file holds them.
#   make_listing.sh cert    OUT.pem rsa|ec|ed25519|rsapss SERIAL_HEX START END [SUBJECT]
#   make_listing.sh request OUT.pem rsa|ec|ed25519|rsapss [SUBJECT]
# START and END as openssl ca takes them (YYYYMMDDHHMMSSZ). The subject is
# printed in openssl's compat name format.
set -euo pipefail
kind=$1 out=$2 key_type=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case $key_type in
  rsa) openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/key.pem" 2>/dev/null ;;
  ec) openssl ecparam -name prime256v1 -genkey -noout -out "$work/key.pem" ;;
  ed25519) openssl genpkey -algorithm ED25519 -out "$work/key.pem" ;;
  rsapss) openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/key.pem" 2>/dev/null ;;
  *) echo "unknown key type $key_type" >&2; exit 2 ;;
esac

if [ "$kind" = request ]; then
  subject=${1:-/C=AA/ST=BB/L=CC/O=DD/OU=EE/title=FF/CN=GG/emailAddress=HH}
  openssl req -new -utf8 -key "$work/key.pem" -subj "$subject" -out "$work/req.pem"
  openssl req -in "$work/req.pem" -text -nameopt compat > "$out"
  exit 0
fi

serial=$1 start=$2 end=$3
subject=${4:-/C=AA/ST=BB/L=CC/O=DD/OU=EE/title=FF/CN=GG/emailAddress=HH}
cat > "$work/ca.cnf" <<CNF
[ ca ]
default_ca = ca_here
[ ca_here ]
database = $work/index.txt
new_certs_dir = $work
serial = $work/serial
default_md = $([ "$key_type" = ed25519 ] && echo default || echo sha256)
policy = any
email_in_dn = yes
unique_subject = no
x509_extensions = v3
[ any ]
countryName = optional
stateOrProvinceName = optional
localityName = optional
organizationName = optional
organizationalUnitName = optional
title = optional
commonName = supplied
emailAddress = optional
[ v3 ]
basicConstraints = CA:FALSE
CNF
: > "$work/index.txt"
echo "$serial" > "$work/serial"
sigopt=()
[ "$key_type" = rsapss ] && sigopt=(-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32)
openssl req -new -utf8 -key "$work/key.pem" -subj "$subject" -out "$work/req.pem"
openssl ca -batch -utf8 -config "$work/ca.cnf" -selfsign -keyfile "$work/key.pem" -in "$work/req.pem" \
  -out "$work/cert.pem" -startdate "$start" -enddate "$end" -notext -preserveDN "${sigopt[@]}" 2>/dev/null
openssl x509 -in "$work/cert.pem" -text -nameopt compat > "$out"
