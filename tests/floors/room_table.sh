#!/usr/bin/env bash
# Usage: room_table.sh README ROOMS
# Fails, naming the difference, when the table of rooms in README (the block that
# opens with the line "room  what  may use") disagrees with ROOMS, the rooms the
# build declares, one a line: the room and the names of what it links. Every room
# has one row, its "may use" column names exactly what it links (a note in
# parentheses aside), and every room it uses stands below it in the table. The
# program's row is the public interface, checked by the include floors.
set -euo pipefail
readme=$1 rooms=$2
table=$(awk '
  /^    room +what +may use$/ { on = 1; next }
  on && /^$/ { exit }
  on && /^    [a-z]/ {
    n = split($0, col, /  +/)
    uses = col[n]
    gsub(/\([^)]*\)/, "", uses)
    gsub(/[-,]/, " ", uses)
    print col[2], uses
  }' "$readme")
if [ -z "$table" ]; then
  echo "$readme: no table of rooms (a line \"room  what  may use\")"
  exit 1
fi
words() { tr ' ' '\n' | sort | awk 'NF { printf "%s ", $0 }'; }
status=0
declare -A row
declare -A position
i=0
while read -r room uses; do
  [ "$room" = program ] && continue
  row[$room]=$(words <<<"$uses")
  position[$room]=$i
  i=$((i + 1))
done <<<"$table"
while read -r room uses; do
  if [ -z "${row[$room]+set}" ]; then
    echo "$readme: no row for the room $room (it links: $uses)"
    status=1
    continue
  fi
  linked=$(words <<<"$uses")
  if [ "${row[$room]}" != "$linked" ]; then
    echo "$readme: $room may use \"${row[$room]% }\", but links \"${linked% }\""
    status=1
  fi
  for used in $uses; do
    if [ -n "${position[$used]+set}" ] && [ "${position[$used]}" -le "${position[$room]}" ]; then
      echo "$readme: $room uses $used, which stands above it"
      status=1
    fi
  done
  unset "row[$room]"
done <"$rooms"
for room in "${!row[@]}"; do
  echo "$readme: a row for $room, which the build does not declare"
  status=1
done
exit $status
