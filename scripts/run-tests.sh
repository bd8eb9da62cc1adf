#!/usr/bin/env bash
# Runs the whole suite in a build folder and ends with ctest's summary.
set -euo pipefail
build=${1:-build}
cd "$build"
exec ctest --output-on-failure -j "$(nproc)"
