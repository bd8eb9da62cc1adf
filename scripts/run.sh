#!/usr/bin/env bash
# The main job: until the designer program exists, the generator on the CUSTOMER example.
set -euo pipefail
build=${1:-build}
exec "$build/bin/kovrel-updatesql" generate --text examples/customer.json
