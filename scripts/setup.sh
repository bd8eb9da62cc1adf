#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need, and only those missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-qpa-plugins libgl-dev libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-mysql
  libpq-dev libmariadb-dev libsqlite3-dev firebird-dev libfbclient2 libqt6sql6-ibase
  libgtest-dev libgmock-dev libbenchmark-dev
  postgresql mariadb-server mariadb-client sqlite3
  firebird3.0-server-core firebird3.0-utils firebird3.0-server
  xvfb xauth fonts-liberation2
  clang libclang-rt-14-dev
  dpkg-dev lintian
  python3 python3-sqlalchemy python3-psycopg2
)

# The SARIF validator the drift gate's test runs, from the npm registry, into a cache folder of
# the user's (never globally): a pinned version, installed once.
install_sarif_multitool() {
  local version=5.7.0
  local tools=${KOVREL_TOOLS:-${XDG_CACHE_HOME:-$HOME/.cache}/kovrel-tools}
  local prefix=$tools/sarif-multitool
  local installed=$prefix/node_modules/@microsoft/sarif-multitool/package.json
  if [ -f "$installed" ] && grep -q "\"version\": \"$version\"" "$installed"; then return 0; fi
  if ! command -v npm >/dev/null; then
    echo "setup: npm is missing, so the SARIF validator is not installed (its test skips)" >&2
    return 0
  fi
  echo "Installing @microsoft/sarif-multitool@$version into $prefix"
  mkdir -p "$prefix"
  if ! npm install --prefix "$prefix" --no-audit --no-fund --loglevel=error "@microsoft/sarif-multitool@$version"; then
    echo "setup: the SARIF validator could not be installed (its test skips, and fails under CI)" >&2
    return 0
  fi
  # npm leaves the package's own install script unrun, and that script only marks its program
  # executable.
  chmod u+x "$prefix"/node_modules/@microsoft/sarif-multitool-linux/Sarif.Multitool
}

# The SARIF validator comes from the npm registry: Debian's npm where no npm is on the PATH.
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  install_sarif_multitool
  exit 0
fi

echo "Installing: ${missing[*]}"
# Root installs directly; anyone else through sudo.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
# The server packages must not start their system-wide services: the tests start their own.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | as_root tee "$policy" >/dev/null
  as_root chmod +x "$policy"
  trap 'as_root rm -f "$policy"' EXIT
fi
as_root apt-get update -qq
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
install_sarif_multitool
