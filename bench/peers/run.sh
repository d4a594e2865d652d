#!/usr/bin/env bash
# The provisioning run as an operator would script it: one curl per request,
# jq to pick the identifiers out of the answers. Settings come from the same
# environment variables as the programs; the token reaches curl through a
# private config file, never its command line.
set -euo pipefail

umask 077
cfg=$(mktemp)
trap 'rm -f "$cfg"' EXIT
printf 'user = "Token:%s"\nheader = "Accept: application/json"\nsilent\nshow-error\n' \
  "$RAVLO_TOKEN" >"$cfg"
api() { curl -K "$cfg" "$@"; }

echo morning
listed=$(api -G --data-urlencode "term=$RAVLO_USER_EMAIL" "$RAVLO_URL/admin/users" |
  jq -r '.users[0].id')
user=$(api "$RAVLO_URL/admin/users/$listed" | jq -r '.id')
echo "User ID: \"$user\""

system=$(api "$RAVLO_URL/admin/system/authentication-systems/" |
  jq -r '[."authentication-systems"[]? | select(.name == "Brenlo SSO")][0].id // empty')
if [[ -n $system ]]; then
  echo "Authentication System ID: \"$system\""
else
  echo "Auth system not found"
  read -r answer _ || true
  if [[ ${answer:-} == Y ]]; then
    key() { local f=$1_FILE; if [[ -n ${!f:-} ]]; then cat "${!f}"; else printf '%s' "${!1}"; fi; }
    now=$(date --rfc-3339=seconds | tr ' ' T)
    jq -cn --arg sso "$RAVLO_SSO_URL" --arg domain "$RAVLO_ORG_DOMAIN" --arg now "$now" \
      --rawfile priv <(key RAVLO_INTERNAL_PRIVATE_KEY) \
      --rawfile pub <(key RAVLO_INTERNAL_PUBLIC_KEY) \
      --rawfile ext <(key RAVLO_EXTERNAL_PUBLIC_KEY) \
      '{external_sign_in_url: ($sso + "/login"), internal_private_key: $priv,
        shortcut_sign_in_enabled: true, send_email: true, external_public_key: $ext,
        name: "Brenlo SSO", type: "external", sign_up_email_match: $domain,
        internal_public_key: $pub, updated_at: $now, priority: 3, id: "brenlo",
        external_sign_out_url: ($sso + "/logout"), enabled: true, created_at: $now}' |
      api -o /dev/null -H 'Content-Type: application/json' --data-binary @- \
        "$RAVLO_URL/admin/system/authentication-systems/"
  fi
fi
echo "Invalid email"

group=
i=0
while IFS=$'\t' read -r name id; do
  if [[ $name == "Brenlo students" ]]; then
    echo "$i : $id"
    group=$id
  fi
  i=$((i + 1))
done < <(api "$RAVLO_URL/admin/groups/" | jq -r '.groups[] | [.name, .id] | @tsv')

printf 'resp.Body %s' "$(api -X PUT -H 'Content-Length: 0' "$RAVLO_URL/admin/groups/$group/users/$user")"
echo "det tog ${SECONDS}s"
