#!/usr/bin/python3
"""The provisioning run as an operator would write it in Python: requests
with one Session, so its connection is kept for the whole run. Settings come
from the same environment variables as the programs."""
import datetime
import os
import sys
import time

import requests


def key(name):
    path = os.environ.get(name + "_FILE")
    if path:
        with open(path, encoding="utf-8") as f:
            return f.read()
    return os.environ[name]


def main():
    start = time.monotonic()
    url = os.environ["RAVLO_URL"]
    s = requests.Session()
    s.auth = ("Token", os.environ["RAVLO_TOKEN"])
    s.headers["Accept"] = "application/json"
    # requests brings its own trust store; point it at the one the run names.
    if os.environ.get("SSL_CERT_FILE"):
        s.verify = os.environ["SSL_CERT_FILE"]

    print("morning")
    listed = s.get(url + "/admin/users", params={"term": os.environ["RAVLO_USER_EMAIL"]})
    first = listed.json()["users"][0]["id"]
    user = s.get(url + "/admin/users/" + first).json().get("id", "")
    print(f'User ID: "{user}"')

    systems = s.get(url + "/admin/system/authentication-systems/").json()
    found = [a for a in systems.get("authentication-systems") or [] if a.get("name") == "Brenlo SSO"]
    if found:
        print(f'Authentication System ID: "{found[0].get("id", "")}"')
    else:
        print("Auth system not found")
        words = sys.stdin.readline().split()
        if words and words[0] == "Y":
            sso = os.environ["RAVLO_SSO_URL"]
            now = datetime.datetime.now().astimezone().isoformat()
            s.post(url + "/admin/system/authentication-systems/", json={
                "external_sign_in_url": sso + "/login",
                "internal_private_key": key("RAVLO_INTERNAL_PRIVATE_KEY"),
                "shortcut_sign_in_enabled": True,
                "send_email": True,
                "external_public_key": key("RAVLO_EXTERNAL_PUBLIC_KEY"),
                "name": "Brenlo SSO",
                "type": "external",
                "sign_up_email_match": os.environ["RAVLO_ORG_DOMAIN"],
                "internal_public_key": key("RAVLO_INTERNAL_PUBLIC_KEY"),
                "updated_at": now,
                "priority": 3,
                "id": "brenlo",
                "external_sign_out_url": sso + "/logout",
                "enabled": True,
                "created_at": now,
            })
    print("Invalid email")

    group = ""
    for i, g in enumerate(s.get(url + "/admin/groups/").json()["groups"]):
        if g.get("name") == "Brenlo students":
            print(f"{i} : {g.get('id', '')}")
            group = g.get("id", "")
    joined = s.put(url + "/admin/groups/" + group + "/users/" + user)
    print("resp.Body " + joined.text, end="")
    print(f"det tog {time.monotonic() - start:.3f}s")


if __name__ == "__main__":
    main()
