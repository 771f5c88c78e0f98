#!/usr/bin/env bash
# Remakes the sample listings with openssl (new keys each time; the fields stay).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
make=$here/../tests/peer/make_listing.sh
"$make" cert "$here/one-line-serial.pem" rsa 1F 20050322000000Z 20060322000000Z
"$make" cert "$here/two-line-serial.pem" ec 00C0FFEE0102030405060708090A0B0C0D 20040229120000Z 20991231235959Z
"$make" request "$here/request.pem" rsa
# The subject line in the form the readers are built for.
"$make" cert "$here/reader-form.pem" ec 2A 20250101000000Z 20260101000000Z
sed -i 's|^        Subject: .*|        Subject: C=AA, SP=BB, L=CC, O=DD, OU=EE, T=FF, CN=GG/Email=HH|' "$here/reader-form.pem"
# What a certificate tool prints for a typical site certificate: RSA 2048 and a
# 20-byte serial (the byte pairs on a line of their own). The benchmark's listing.
"$make" cert "$here/rsa-2048-compat.pem" rsa 4D2A7C19E05B36F18A0C9D4E72B1F3608A5C2E17 20250301000000Z 20260401235959Z \
  "/C=US/ST=California/L=San Francisco/O=Example Corp/OU=Web Services/CN=www.example.com"
