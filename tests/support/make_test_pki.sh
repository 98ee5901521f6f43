#!/usr/bin/env bash
# Builds the test PKI of the TLS tests once per build tree, with the openssl
# command line: a root and an intermediate authority, server leaves with
# RSA-2048, RSA-4096, P-256, P-384, P-521, Ed25519 and RSA-1024 keys (SANs
# localhost, 127.0.0.1 and ::1), a leaf that expired and one not yet valid
# (issued by "openssl ca" with fixed dates; years from 2050 are written as
# GeneralizedTime), and Diffie-Hellman parameters.
#
# Then the certificates the certificate check must refuse or accept: a leaf
# for a wrong host, one with only a common name, one under a root nobody
# trusts, a self-signed one, one under an intermediate that a CA:FALSE
# certificate signed, one without digitalSignature, one for clientAuth only;
# pathLen, name constraints, critical extensions, chains of eight and nine
# intermediates, RSASSA-PSS, P-384 with SHA-512 and SHA-1 signatures,
# wildcard and IP-address names, and a root valid from 1900 with leaves
# whose dates are UTCTime 49 and 50 and GeneralizedTime.  Everything goes to a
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

# The extensions the check is tested with; SAN and CRIT come from the
# environment of each call.
cat >> ext.cnf <<'CNF'
[plain_ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
[pathlen0_ext]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
[pathlen1_ext]
basicConstraints = critical, CA:TRUE, pathlen:1
keyUsage = critical, keyCertSign, cRLSign
[not_ca_ext]
basicConstraints = critical, CA:FALSE
[no_certsign_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, digitalSignature, cRLSign
[nc_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
nameConstraints = critical, permitted;DNS:a.test, permitted;IP:127.0.0.0/255.0.0.0, excluded;DNS:bad.a.test
[nc_dir_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
nameConstraints = critical, permitted;dirName:nc_dir
[nc_dir]
CN = localhost
[crit_ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
1.3.6.1.4.1.55555.1 = critical, DER:05:00
[san_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = $ENV::SAN
[cn_only_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
[no_digital_signature_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
[client_auth_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = clientAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
[any_eku_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = anyExtendedKeyUsage
subjectAltName = DNS:localhost, IP:127.0.0.1
[crit_leaf_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
1.3.6.1.4.1.55555.1 = $ENV::CRIT
[self_signed_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
CNF
newkey() {  # name, kind (rsa1024, rsa2048, p256, p384)
  case $2 in
    rsa*) openssl genpkey -algorithm RSA -pkeyopt "rsa_keygen_bits:${2#rsa}" -out "$1.key" 2>/dev/null ;;
    p256) openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" ;;
    p384) openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out "$1.key" ;;
  esac
}
# issue NAME ISSUER EXTENSIONS COMMON_NAME KEY [openssl ca options]: a
# certificate for a fresh key, valid from now for five years unless the
# options give dates.
issue() {
  local name=$1 issuer=$2 extensions=$3 cn=$4 kind=$5
  shift 5
  local dates=(-days 1825)
  [[ " $* " == *" -startdate "* ]] && dates=()
  newkey "$name" "$kind"
  openssl req -new -key "$name.key" -subj "/CN=$cn" -out "$name.csr"
  openssl ca -batch -config ca.cnf -cert "$issuer.pem" -keyfile "$issuer.key" -extfile ext.cnf \
    -extensions "$extensions" "${dates[@]}" "$@" -in "$name.csr" -out "$name.pem" 2>/dev/null
  openssl x509 -in "$name.pem" -out "$name.pem"
  openssl x509 -in "$name.pem" -outform DER -out "$name.der"
}
self_signed() {  # name, extensions, common name, key, openssl ca options
  local name=$1 extensions=$2 cn=$3 kind=$4
  shift 4
  newkey "$name" "$kind"
  openssl req -new -key "$name.key" -subj "/CN=$cn" -out "$name.csr"
  openssl ca -batch -config ca.cnf -selfsign -keyfile "$name.key" -extfile ext.cnf -extensions "$extensions" \
    "$@" -in "$name.csr" -out "$name.pem" 2>/dev/null
  openssl x509 -in "$name.pem" -out "$name.pem"
  openssl x509 -in "$name.pem" -outform DER -out "$name.der"
}
export SAN="DNS:localhost, IP:127.0.0.1, IP:::1" CRIT="critical, DER:05:00"

# The bad servers (each also has a chain file for the server to send).
SAN="DNS:www.example.org" issue wronghost intermediate san_ext localhost p256
issue cnonly intermediate cn_only_ext localhost p256
issue nodigsig intermediate no_digital_signature_ext localhost rsa2048
issue clientauth intermediate client_auth_ext localhost p256
self_signed untrusted-root ca_ext "Meterix Untrusted Root" rsa2048 -days 3650
issue untrusted untrusted-root leaf_ext localhost p256
self_signed selfsigned self_signed_ext localhost p256 -days 1825
issue notca-issuer root not_ca_ext "Meterix Test Not An Authority" p256
issue notca-intermediate notca-issuer plain_ca_ext "Meterix Test Intermediate Under A Leaf" p256
issue notca notca-intermediate leaf_ext localhost p256
for name in wronghost cnonly nodigsig clientauth; do cat "$name.pem" intermediate.pem > "$name-chain.pem"; done
cat untrusted.pem untrusted-root.pem > untrusted-chain.pem
cp untrusted-root.pem untrusted-issuers.pem
cp selfsigned.pem selfsigned-chain.pem
cat notca.pem notca-intermediate.pem notca-issuer.pem > notca-chain.pem
cat notca-intermediate.pem notca-issuer.pem > notca-issuers.pem
for name in rsa1024 ed25519 expired notyetvalid; do cp intermediate.pem "$name-issuers.pem"; done
for name in wronghost cnonly nodigsig clientauth; do cp intermediate.pem "$name-issuers.pem"; done
: > selfsigned-issuers.pem

# Usages and extensions of the leaf.
issue anyeku intermediate any_eku_ext localhost p256
issue critleaf intermediate crit_leaf_ext localhost p256
CRIT="DER:05:00" issue noncritleaf intermediate crit_leaf_ext localhost p256

# Path rules: pathLen, keyCertSign, critical extensions and name
# constraints of issuers, each under the test root.
issue pathlen0 root pathlen0_ext "Meterix Test pathLen 0" p256
issue pathlen0-sub pathlen0 plain_ca_ext "Meterix Test Below pathLen 0" p256
issue pathlen0-leaf pathlen0-sub leaf_ext localhost p256
issue pathlen1 root pathlen1_ext "Meterix Test pathLen 1" p256
issue pathlen1-sub pathlen1 plain_ca_ext "Meterix Test Below pathLen 1" p256
issue pathlen1-leaf pathlen1-sub leaf_ext localhost p256
issue nocertsign root no_certsign_ext "Meterix Test No keyCertSign" p256
issue nocertsign-leaf nocertsign leaf_ext localhost p256
issue critca root crit_ca_ext "Meterix Test Critical Extension" p256
issue critca-leaf critca leaf_ext localhost p256
issue nc root nc_ext "Meterix Test Name Constraints" p256
SAN="DNS:www.a.test, IP:127.0.0.1" issue nc-good nc san_ext www.a.test p256
SAN="DNS:www.b.test" issue nc-outside nc san_ext www.b.test p256
SAN="DNS:bad.a.test" issue nc-excluded nc san_ext bad.a.test p256
SAN="DNS:*.a.test" issue nc-wildcard nc san_ext a.test p256
SAN="DNS:www.a.test, IP:10.0.0.1" issue nc-address nc san_ext www.a.test p256
issue ncdir root nc_dir_ext "Meterix Test Directory Constraints" p256
issue ncdir-leaf ncdir leaf_ext localhost p256

# Chains of eight and nine intermediates.
previous=root
for depth in 1 2 3 4 5 6 7 8 9; do
  issue "depth$depth" "$previous" plain_ca_ext "Meterix Test Depth $depth" p256
  previous=depth$depth
done
issue depth8-leaf depth8 leaf_ext localhost p256
issue depth9-leaf depth9 leaf_ext localhost p256

# Signature algorithms: RSASSA-PSS at two levels, P-384 with SHA-512,
# SHA-1 below the root.
issue pss root plain_ca_ext "Meterix Test PSS" rsa2048 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32
issue pss-leaf pss leaf_ext localhost p256 -md sha384 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:48
issue p384ca root plain_ca_ext "Meterix Test P-384" p384 -md sha384
issue p384ca-leaf p384ca leaf_ext localhost p256 -md sha512
issue sha1-leaf intermediate leaf_ext localhost p256 -md sha1

# Names of the leaf.
SAN="DNS:*.a.com" issue wild-a intermediate san_ext a.com p256
SAN="DNS:*a.com" issue wild-partial intermediate san_ext a.com p256
SAN="DNS:*.com" issue wild-com intermediate san_ext com p256
SAN="DNS:Host.Example.COM." issue mixed-case intermediate san_ext host.example.com p256
SAN="IP:10.0.0.1, DNS:10.0.0.2" issue address intermediate san_ext 10.0.0.1 p256
# The speed-test service of the namespace lab, reached at its veth address.
SAN="IP:10.77.0.2" issue veth-lab intermediate san_ext 10.77.0.2 p256
cat veth-lab.pem intermediate.pem > veth-lab-chain.pem

# Dates under a root valid from 1900: UTCTime 49 and 50, GeneralizedTime,
# and an authority that expired before the leaf under it.
self_signed timeroot ca_ext "Meterix Test Time Root" p256 -startdate 19000101000000Z -enddate 99991231235959Z
issue utc49 timeroot leaf_ext localhost p256 -startdate 20200101000000Z -enddate 491231235959Z
issue utc50 timeroot leaf_ext localhost p256 -startdate 500101000000Z -enddate 20000101000000Z
issue generalized timeroot leaf_ext localhost p256 -startdate 20500101000000Z -enddate 20510101000000Z
issue oldca timeroot plain_ca_ext "Meterix Test Old Authority" p256 -startdate 20000101000000Z \
  -enddate 20100101000000Z
issue oldca-leaf oldca leaf_ext localhost p256 -startdate 20000101000000Z -enddate 20300101000000Z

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
