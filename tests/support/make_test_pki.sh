#!/usr/bin/env bash
# Builds the test PKI of the TLS tests once per build tree, with the openssl
# command line: a root and an intermediate authority, server leaves with
# RSA-2048, RSA-4096, P-256, P-384, P-521, Ed25519 and RSA-1024 keys (SANs
# localhost, 127.0.0.1 and ::1), a leaf that expired and one not yet valid
# (issued by "openssl ca" with fixed dates; years from 2050 are written as
# GeneralizedTime), and Diffie-Hellman parameters.  Everything goes to a
# temporary folder first and is renamed into place, so an interrupted run
# never leaves half a PKI behind.
#
# Usage: make_test_pki.sh OUTPUT_FOLDER
set -euo pipefail
out=$1
# The marker holds this script's own digest: a changed script rebuilds the
# PKI of an older build tree instead of leaving its new files missing.
stamp=$(sha256sum "$0" | cut -d' ' -f1)
[[ -f "$out/complete" && "$(cat "$out/complete")" == "$stamp" ]] && exit 0
work="$out.tmp.$$"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"
export OPENSSL_CONF=/dev/null

cat > ext.cnf <<'CNF'
[ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[intermediate_ext]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[leaf_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1, IP:::1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[signonly_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1, IP:::1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out root.key 2>/dev/null
openssl req -x509 -new -key root.key -sha256 -days 7300 -subj "/CN=Meterix Test Root" \
  -extensions ca_ext -config ext.cnf -out root.pem
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out intermediate.key
openssl req -new -key intermediate.key -subj "/CN=Meterix Test Intermediate" -out intermediate.csr
openssl x509 -req -in intermediate.csr -CA root.pem -CAkey root.key -CAcreateserial -sha256 -days 3650 \
  -extfile ext.cnf -extensions intermediate_ext -out intermediate.pem 2>/dev/null

leaf() {  # name, genpkey arguments... (LEAF_EXT picks the extensions)
  local name=$1
  shift
  openssl genpkey "$@" -out "$name.key" 2>/dev/null
  openssl req -new -key "$name.key" -subj "/CN=localhost" -out "$name.csr"
  openssl x509 -req -in "$name.csr" -CA intermediate.pem -CAkey intermediate.key -CAcreateserial -sha256 \
    -days 1825 -extfile ext.cnf -extensions "${LEAF_EXT:-leaf_ext}" -out "$name.pem" 2>/dev/null
  cat "$name.pem" intermediate.pem > "$name-chain.pem"
  openssl x509 -in "$name.pem" -outform DER -out "$name.der"
}
leaf rsa2048 -algorithm RSA -pkeyopt rsa_keygen_bits:2048
leaf rsa4096 -algorithm RSA -pkeyopt rsa_keygen_bits:4096
leaf rsa1024 -algorithm RSA -pkeyopt rsa_keygen_bits:1024
leaf p256 -algorithm EC -pkeyopt ec_paramgen_curve:P-256
leaf p384 -algorithm EC -pkeyopt ec_paramgen_curve:P-384
leaf p521 -algorithm EC -pkeyopt ec_paramgen_curve:P-521
leaf ed25519 -algorithm ED25519
# An RSA leaf that may sign but not receive an encrypted premaster.
LEAF_EXT=signonly_ext leaf rsa2048-signonly -algorithm RSA -pkeyopt rsa_keygen_bits:2048

# Fixed validity windows need "openssl ca"; its database lives here.
mkdir -p ca
: > ca/index.txt
echo 1000 > ca/serial
cat > ca.cnf <<'CNF'
[ca]
default_ca = test_ca
[test_ca]
dir = ./ca
database = $dir/index.txt
serial = $dir/serial
new_certs_dir = $dir
certificate = ./intermediate.pem
private_key = ./intermediate.key
default_md = sha256
policy = any_policy
unique_subject = no
copy_extensions = none
[any_policy]
commonName = supplied
CNF
dated() {  # name, start, end
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key"
  openssl req -new -key "$1.key" -subj "/CN=localhost" -out "$1.csr"
  openssl ca -batch -config ca.cnf -extfile ext.cnf -extensions leaf_ext -startdate "$2" -enddate "$3" \
    -in "$1.csr" -out "$1.pem" 2>/dev/null
  openssl x509 -in "$1.pem" -out "$1.pem"
  cat "$1.pem" intermediate.pem > "$1-chain.pem"
  openssl x509 -in "$1.pem" -outform DER -out "$1.der"
}
dated expired 20200101000000Z 20210101000000Z
dated notyetvalid 20500101000000Z 20510101000000Z

openssl dhparam -out dh1024.pem 1024 2>/dev/null
for group in ffdhe2048 ffdhe4096 ffdhe8192; do
  openssl genpkey -genparam -algorithm DH -pkeyopt group:$group -out $group.pem
done

for name in root intermediate; do openssl x509 -in "$name.pem" -outform DER -out "$name.der"; done
rm -f ./*.csr ./*.srl
echo "$stamp" > complete
rm -rf "$out"
mv "$work" "$out"
trap - EXIT
