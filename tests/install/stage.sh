#!/usr/bin/env bash
# Stages what the install tests run: the build installed into a prefix of its own, and the
# Debian package that `make package` makes, both under STAGE (emptied first).
#   stage.sh CMAKE CPACK BUILD STAGE
set -euo pipefail
cmake=$1
cpack=$2
build=$3
stage=$4
rm -rf "$stage"
mkdir -p "$stage"
"$cmake" --install "$build" --prefix "$stage/prefix" --strip > "$stage/install.log"
"$cpack" --config "$build/CPackConfig.cmake" -B "$stage/deb" > "$stage/cpack.log"
