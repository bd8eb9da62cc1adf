#!/usr/bin/env bash
# Stages what the install tests run: the build installed into a prefix of its own, and the
# Debian package that `make package` makes, both under STAGE (emptied first).
#   stage.sh BUILD STAGE
set -euo pipefail
build=$1
stage=$2
rm -rf "$stage"
mkdir -p "$stage"
cmake --install "$build" --prefix "$stage/prefix" --strip > "$stage/install.log"
cpack --config "$build/CPackConfig.cmake" -B "$stage/deb" > "$stage/cpack.log"
