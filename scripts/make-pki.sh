#!/usr/bin/env bash
# make-pki.sh DIR: throwaway TLS material for the sandbox, the demo and tests.
#   DIR/ca.pem, ca.key            a CA made for this run
#   DIR/server.pem, server.key    signed by it, for 127.0.0.1, ::1, localhost, *.localhost, api.localhost
#   DIR/other.pem, other.key      signed by it, for another host name only
#   DIR/rogue-ca.pem, rogue.pem, rogue.key   a second, untrusted CA and a server cert from it
#   DIR/cn-localhost.pem/.key, cn-ip.pem/.key  signed by the CA, no subjectAltName, only
#                                 CN=localhost or CN=127.0.0.1
#   DIR/dns-cn-ip.pem/.key        signed by the CA, CN=127.0.0.1 but only DNS:localhost as its name
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
umask 077
ossl() { openssl "$@" 2>/dev/null; }

ca() { # name subject
  ossl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -subj "/CN=$2" -keyout "$1.key" -out "$1.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
}
leaf() { # name ca san [cn]: san "" for none
  ossl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=${4:-$1}" \
    -keyout "$1.key" -out "$1.csr"
  { [ -z "$3" ] || printf 'subjectAltName=%s\n' "$3"
    printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n'; } >"$1.ext"
  ossl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 2 \
    -extfile "$1.ext" -out "$1.pem"
  rm -f "$1.csr" "$1.ext"
}

ca ca "ravlo throwaway CA"
# curl matches no wildcard with a single label after it: name subdomains too.
leaf server ca "IP:127.0.0.1,IP:::1,DNS:localhost,DNS:*.localhost,DNS:api.localhost"
leaf other ca "DNS:elsewhere.invalid"
ca rogue-ca "ravlo untrusted CA"
leaf rogue rogue-ca "IP:127.0.0.1,DNS:localhost"
leaf cn-localhost ca "" localhost
leaf cn-ip ca "" 127.0.0.1
leaf dns-cn-ip ca "DNS:localhost" 127.0.0.1
chmod 644 ./*.pem
