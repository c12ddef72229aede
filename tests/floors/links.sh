#!/usr/bin/env bash
# Usage: links.sh NM ROOM_LIBRARY OTHER_LIBRARY...
# Fails, naming them, when ROOM_LIBRARY refers to a symbol that one of the other
# libraries defines: a call into a room it may not use, made without its header (a
# declaration of its own) or through a header it should not have seen. Weak
# definitions (inline functions, templates, vtables) belong to no room and count not.
set -euo pipefail
nm=$1 room=$2
shift 2
undefined=$(mktemp) defined=$(mktemp)
trap 'rm -f "$undefined" "$defined"' EXIT
"$nm" -P -u "$room" | awk '$2 == "U" { print $1 }' | sort -u >"$undefined"
found=0
for other in "$@"; do
  "$nm" -P --defined-only "$other" 2>/dev/null | awk '$2 ~ /^[TDBRG]$/ { print $1 }' |
    sort -u >"$defined"
  if comm -12 "$undefined" "$defined" | grep -q .; then
    echo "$(basename "$room") refers to $(basename "$other"):"
    comm -12 "$undefined" "$defined" | head -20
    found=1
  fi
done
exit $found
