#!/usr/bin/env bash
# The main job: the designer with the demo module. Without a display it prints instead what the
# demo's update-SQL components would get, so that the command never ends without a result.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
cd "$(dirname "$0")/.."

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/bin/kovrel-ide" examples/demo.kvm
fi

echo "No display (DISPLAY and WAYLAND_DISPLAY are unset), so kovrel-ide can't open; these are the statements of the demo's update-SQL components:"
# The update-SQL components of examples/demo.kvm; "Notes" has names that only work quoted.
for component in updCustomer updOrders updOrderLines "updNotes --quote-table --quote-fields"; do
  echo
  echo "== ${component}"
  # shellcheck disable=SC2086 # the quoting options are meant to split off
  "$build/bin/kovrel-updatesql" module examples/demo.kvm --text --component $component | tr -d '\r'
done
