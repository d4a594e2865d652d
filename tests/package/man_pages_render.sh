#!/usr/bin/env bash
# man_pages_render.sh PAGE...: man renders each page at 80 columns with no
# warning (groff's and man's both go to standard error).
set -euo pipefail
status=0
for page in "$@"; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || {
    echo "$page: man exited $?" >&2; status=1; }
  if [ -n "$warnings" ]; then
    echo "$page:" >&2; echo "$warnings" >&2; status=1
  fi
done
exit $status
