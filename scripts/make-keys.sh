#!/usr/bin/env bash
# make-keys.sh DIR: a fresh P-256 key pair for the sign-on service settings, in
# the PEM forms the server expects:
#   DIR/internal-private.pem  SEC1 "EC PRIVATE KEY", no final line break
#   DIR/internal-public.pem   its public half, SubjectPublicKeyInfo, no final line break
#   DIR/external-public.pem   another P-256 public key, ending in a line break
set -euo pipefail
dir=$1
mkdir -p "$dir"
umask 077
priv=$(openssl ecparam -name prime256v1 -genkey -noout 2>/dev/null)
printf '%s' "$priv" >"$dir/internal-private.pem"
printf '%s' "$(printf '%s\n' "$priv" | openssl ec -pubout 2>/dev/null)" >"$dir/internal-public.pem"
openssl ecparam -name prime256v1 -genkey -noout 2>/dev/null | openssl ec -pubout 2>/dev/null >"$dir/external-public.pem"
