#!/usr/bin/env bash
# Runs the whole suite in a build folder and ends with ctest's summary.
set -euo pipefail
build=${1:-build}
cd "$build"
# GUI test programs build their QApplication before ctest has listed their cases.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
exec ctest --output-on-failure -j "$(nproc)"
