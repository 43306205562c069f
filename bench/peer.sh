#!/bin/sh
# The same cycle done the shell way, for comparison: the current layout is the
# last word before "#" on the first kb_layout line, the next one comes from
# the layout list, and sed rewrites the file.
dir=$(dirname "$0")
conf="$dir/inputs.conf"
list="$dir/kb_layouts.txt"
current=$(grep -m1 'kb_layout' "$conf" | sed 's/#.*//' | awk '{print $NF}')
next=$(awk -v cur="$current" '{ gsub(/^[ \t\r]+|[ \t\r]+$/, "") } NF { l[n++] = $0 }
  END { for (i = 0; i < n; i++) if (l[i] == cur) { print l[(i + 1) % n]; exit } }' "$list")
[ -n "$next" ] && sed -i "/kb_layout/s/\(=[[:space:]]*\)$current/\1$next/" "$conf"
