#!/usr/bin/env bash
# make-ca.sh OUTDIR: makes the test CA and the loopback service's certificate.
#
# Writes OUTDIR/ca.pem, ca.key, ca.der (the CA), server.pem and server.key (a
# certificate for localhost, its api./www./evil./other. names, 127.0.0.1 and
# ::1, signed by the CA) and bundle.pem (the CA again: the file a test build of
# the program trusts instead of the system's roots). Two more certificates that
# a client must refuse, each in a folder of its own with server.pem and
# server.key, so the service can serve them:
#   other-ca/    the same names, signed by another CA (other-ca/ca.pem) that
#                nothing trusts
#   other-name/  signed by the test CA, but for other.example only
# Does nothing when they are already there; an older folder without the two
# gets them beside its CA, which stays. Safe to run from several tests at once.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
out=$1
files=(ca.pem ca.key ca.der server.pem server.key bundle.pem)
refused=(other-ca/ca.pem other-ca/server.key other-ca/server.pem
         other-name/server.key other-name/server.pem)

present() {
  local f
  for f in "$@"; do [[ -s "$out/$f" ]] || return 1; done
}
complete() { present "${files[@]}" && present "${refused[@]}"; }

complete && exit 0
mkdir -p "$out"
# Made absolute: the files are made in a folder of their own, then moved here.
out=$(cd "$out" && pwd)
# Parallel tests may all find the files missing; one makes them, the others
# wait and then find them complete.
exec 9>"$out/.lock"
flock 9
complete && exit 0

work=$(mktemp -d "$out/.make.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# Backdated by a day so a client whose clock is a little behind still accepts
# the certificates; `openssl ca` is the 3.0 tool that can set the start date.
start=$(date -u -d '1 day ago' +%Y%m%d%H%M%SZ)
end=$(date -u -d '3650 days' +%Y%m%d%H%M%SZ)
touch index.txt
cat >ca.cnf <<'CNF'
[ca]
default_ca = test_ca
[test_ca]
database = index.txt
new_certs_dir = .
rand_serial = yes
default_md = sha256
policy = any_name
unique_subject = no
[any_name]
commonName = supplied
[ca_ext]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = DNS:localhost, DNS:api.localhost, DNS:www.localhost, DNS:evil.localhost, DNS:other.localhost, IP:127.0.0.1, IP:::1
[other_name_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = DNS:other.example
CNF

sign() {  # sign CSR OUT EXTENSIONS [extra openssl ca options]
  local csr=$1 cert=$2 ext=$3
  shift 3
  openssl ca -batch -notext -config ca.cnf -startdate "$start" -enddate "$end" \
    -extensions "$ext" -in "$csr" -out "$cert" "$@" 2>ca.log || { cat ca.log >&2; return 1; }
}

newkey() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1"; }

if ! present "${files[@]}"; then
  newkey ca.key
  openssl req -new -key ca.key -subj "/CN=konnektor test CA" -out ca.csr
  sign ca.csr ca.pem ca_ext -selfsign -keyfile ca.key
  openssl x509 -in ca.pem -outform DER -out ca.der

  newkey server.key
  openssl req -new -key server.key -subj "/CN=localhost" -out server.csr
  sign server.csr server.pem server_ext -cert ca.pem -keyfile ca.key
  cp ca.pem bundle.pem
  openssl verify -CAfile ca.pem server.pem >/dev/null
else
  cp "$out/ca.pem" "$out/ca.key" .
fi

# The certificates a client must refuse.
mkdir -p other-ca other-name
newkey other-ca/ca.key
openssl req -new -key other-ca/ca.key -subj "/CN=konnektor other CA" -out other-ca/ca.csr
sign other-ca/ca.csr other-ca/ca.pem ca_ext -selfsign -keyfile other-ca/ca.key
newkey other-ca/server.key
openssl req -new -key other-ca/server.key -subj "/CN=localhost" -out other-ca/server.csr
sign other-ca/server.csr other-ca/server.pem server_ext -cert other-ca/ca.pem -keyfile other-ca/ca.key
openssl verify -CAfile other-ca/ca.pem other-ca/server.pem >/dev/null

newkey other-name/server.key
openssl req -new -key other-name/server.key -subj "/CN=other.example" -out other-name/server.csr
sign other-name/server.csr other-name/server.pem other_name_ext -cert ca.pem -keyfile ca.key
openssl verify -CAfile ca.pem other-name/server.pem >/dev/null

mkdir -p "$out/other-ca" "$out/other-name"
for f in "${refused[@]}"; do mv -f "$f" "$out/$f"; done
# The CA last but one and the bundle last: a reader that sees bundle.pem sees
# a matching set.
if ! present "${files[@]}"; then
  for f in server.key server.pem ca.key ca.der ca.pem bundle.pem; do
    mv -f "$f" "$out/$f"
  done
fi
