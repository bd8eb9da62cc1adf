#!/bin/sh
# usage: linked_libraries.sh absent|present LIBRARY FILE...
# Whether each FILE loads LIBRARY (a file name's start, e.g. libQt6Widgets), as the dynamic loader
# would resolve it: ldd follows every needed library down, so one pulled in by a library we link
# counts too. A file ldd cannot fully resolve fails, since what it hides could be the library.
set -u
[ $# -ge 3 ] || { echo "usage: $0 absent|present LIBRARY FILE..." >&2; exit 2; }
mode=$1 library=$2
shift 2
case $mode in absent|present) ;; *) echo "$0: absent or present, not $mode" >&2; exit 2 ;; esac
status=0
for file in "$@"; do
  if ! listing=$(ldd "$file" 2>&1); then
    echo "$file: ldd failed: $listing" >&2; status=1; continue
  fi
  if printf '%s\n' "$listing" | grep -q 'not found'; then
    echo "$file: libraries ldd cannot find:" >&2
    printf '%s\n' "$listing" | grep 'not found' >&2
    status=1; continue
  fi
  found=$(printf '%s\n' "$listing" | awk -v lib="$library" '{ n = $1; sub(".*/", "", n) } index(n, lib ".") == 1 || n == lib')
  if [ "$mode" = absent ] && [ -n "$found" ]; then
    echo "$file loads $library:" >&2; printf '%s\n' "$found" >&2; status=1
  elif [ "$mode" = present ] && [ -z "$found" ]; then
    echo "$file does not load $library" >&2; status=1
  else
    echo "$file: $library $mode"
  fi
done
exit $status
