#!/usr/bin/env bash
# Throwaway PostgreSQL 15 and MariaDB 10.11 servers for the tests, on unix sockets only, and a
# Firebird 3 server on a free loopback port (Firebird has no unix sockets on Linux).
#   servers.sh start <statefolder>   starts them, writes <statefolder>/env (KEY=VALUE lines)
#   servers.sh firebird <statefolder> starts a Firebird server alone, for a test's own use
#   servers.sh stop <statefolder>    stops them by their own pid and removes their files
# With CI set, a server that does not come up fails the start; without it, the env file says
# why (KOVREL_PG_ERROR / KOVREL_MY_ERROR / KOVREL_FB_ERROR) and the tests that need it skip.
set -uo pipefail

cmd=${1:-}
state=${2:-}
[ -n "$cmd" ] && [ -n "$state" ] || { echo "usage: $0 start|firebird|stop <statefolder>" >&2; exit 2; }

PGBIN=${KOVREL_PGBIN:-/usr/lib/postgresql/15/bin}
FBROOT=${KOVREL_FBROOT:-/usr/lib/x86_64-linux-gnu/firebird/3.0}
FBSERVER=${KOVREL_FBSERVER:-/usr/sbin/firebird}
# The servers run as their own users, who may not be able to enter the caller's folder.
state=$(realpath -m -- "$state")
cd /

as_user() {  # as_user <user> command...: root runs the servers as their own users
  local user=$1; shift
  if [ "$(id -u)" -eq 0 ]; then runuser -u "$user" -- "$@"; else "$@"; fi
}

stop_pid() {  # stop_pid <pidfile> <signal>: the signal, a wait, then KILL
  local pidfile=$1 signal=$2 pid
  [ -s "$pidfile" ] || return 0
  pid=$(head -n 1 "$pidfile" | tr -dc 0-9)
  [ -n "$pid" ] || return 0
  kill -"$signal" "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null
  return 0
}

do_stop() {
  local root=""
  [ -f "$state/root" ] && root=$(cat "$state/root")
  if [ -n "$root" ] && [ -d "$root" ]; then
    stop_pid "$root/pg/data/postmaster.pid" INT   # PostgreSQL's fast shutdown
    stop_pid "$root/my/pid" TERM
    stop_pid "$root/fb/pid" TERM
    case "$root" in /tmp/kovrel-servers.*) rm -rf "$root" ;; esac
  fi
  rm -rf "$state"
}

random_secret() { head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n'; }

start_pg() {  # prints its env lines; returns non-zero with the reason on stderr
  local d=$root/pg
  [ -x "$PGBIN/initdb" ] || { echo "PostgreSQL 15 is not installed ($PGBIN/initdb)"; return 1; }
  mkdir -p "$d/sock"
  [ "$(id -u)" -eq 0 ] && chown -R postgres: "$d"
  as_user postgres "$PGBIN/initdb" -D "$d/data" -A trust -U postgres --no-instructions >"$d/initdb.log" 2>&1 \
    || { echo "initdb failed: $(tail -n 3 "$d/initdb.log" | tr '\n' ' ')"; return 1; }
  # One role logs in with a password only, for the tests of credentials and the login prompt.
  { echo "local all kovrel_pw scram-sha-256"; cat "$d/data/pg_hba.conf"; } >"$d/hba" && \
    cat "$d/hba" >"$d/data/pg_hba.conf"
  as_user postgres "$PGBIN/pg_ctl" -D "$d/data" -l "$d/log" -o "-k $d/sock -c listen_addresses=''" -w -t 60 start \
    >/dev/null 2>&1 || { echo "PostgreSQL did not start: $(tail -n 3 "$d/log" 2>/dev/null | tr '\n' ' ')"; return 1; }
  as_user postgres "$PGBIN/psql" -h "$d/sock" -U postgres -d postgres -qAt \
    -c "CREATE ROLE kovrel_pw LOGIN PASSWORD '$pg_secret'" >/dev/null 2>&1 \
    || { echo "PostgreSQL: creating the password role failed"; return 1; }
  return 0
}

start_my() {
  local d=$root/my user
  command -v mariadbd >/dev/null || { echo "MariaDB is not installed (mariadbd)"; return 1; }
  # A temporary folder of its own: a MariaDB server that starts removes every "#sql" file in its
  # temporary folder, and so would take the temporary tables of another server sharing /tmp.
  mkdir -p "$d/data" "$d/tmp"
  if [ "$(id -u)" -eq 0 ]; then user=mysql; chown -R mysql: "$d"; else user=$(id -un); fi
  mariadb-install-db --no-defaults --user="$user" --datadir="$d/data" --tmpdir="$d/tmp" --auth-root-authentication-method=socket \
    --skip-test-db >"$d/install.log" 2>&1 \
    || { echo "mariadb-install-db failed: $(tail -n 3 "$d/install.log" | tr '\n' ' ')"; return 1; }
  mariadbd --no-defaults --user="$user" --datadir="$d/data" --tmpdir="$d/tmp" --socket="$d/sock" --skip-networking \
    --pid-file="$d/pid" --log-error="$d/log" >/dev/null 2>&1 </dev/null &
  for _ in $(seq 1 300); do
    mariadb-admin --no-defaults --socket="$d/sock" -u "$my_user" ping >/dev/null 2>&1 && break
    sleep 0.1
  done
  mariadb-admin --no-defaults --socket="$d/sock" -u "$my_user" ping >/dev/null 2>&1 \
    || { echo "MariaDB did not start: $(tail -n 3 "$d/log" 2>/dev/null | tr '\n' ' ')"; return 1; }
  mariadb --no-defaults --socket="$d/sock" -u "$my_user" -e \
    "CREATE USER 'kovrel_pw'@'localhost' IDENTIFIED BY '$my_secret'; GRANT ALL ON *.* TO 'kovrel_pw'@'localhost';" \
    >/dev/null 2>&1 || { echo "MariaDB: creating the password user failed"; return 1; }
  return 0
}

# Whether something listens on the loopback port (bash's own /dev/tcp: a fresh Debian may
# have no ss or netstat).
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

free_port() {  # a loopback port nobody listens on now
  local port
  for _ in $(seq 1 50); do
    port=$(( 20000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 40000 ))
    listening "$port" || { echo "$port"; return 0; }
  done
  return 1
}

# Firebird finds its configuration, security database and lock files through FIREBIRD and
# FIREBIRD_LOCK: a root of its own keeps this server away from the system's and from the
# embedded engine the tests use beside it, which share /tmp/firebird by default.
fb_env() { env FIREBIRD="$root/fb/root" FIREBIRD_LOCK="$root/fb/lock" FIREBIRD_TMP="$root/fb/tmp" "$@"; }

start_fb() {  # the server's port goes to $root/fb/port
  local d=$root/fb r=$root/fb/root port pid
  [ -x "$FBSERVER" ] || { echo "Firebird's server is not installed ($FBSERVER, package firebird3.0-server)"; return 1; }
  command -v isql-fb >/dev/null || { echo "Firebird's isql-fb is not installed (firebird3.0-utils)"; return 1; }
  [ -f /usr/share/firebird/3.0/security.sql ] || { echo "Firebird's security.sql is missing (firebird3.0-server)"; return 1; }
  port=$(free_port) || { echo "no free loopback port for Firebird"; return 1; }
  mkdir -p "$r" "$d/lock" "$d/tmp" "$d/db"
  for x in firebird.msg plugins intl UDF lib; do ln -s "$FBROOT/$x" "$r/$x"; done
  cp "$FBROOT/plugins.conf" "$r/plugins.conf"
  cat >"$r/firebird.conf" <<EOF
ServerMode = Super
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $port
GuardianOption = 0
SecurityDatabase = $r/security3.fdb
TempDirectories = $d/tmp
UdfAccess = None
EOF
  printf 'security.db = %s\n{\n  RemoteAccess = false\n}\n' "$r/security3.fdb" >"$r/databases.conf"
  # A security database of its own, with a SYSDBA password made for this run only.
  { echo "CREATE DATABASE '$r/security3.fdb' USER 'SYSDBA';"; cat /usr/share/firebird/3.0/security.sql; } \
    | fb_env timeout 120 isql-fb -q >"$d/security.log" 2>&1 \
    || { echo "creating the security database failed: $(tail -n 3 "$d/security.log" | tr '\n' ' ')"; return 1; }
  echo "CREATE USER SYSDBA PASSWORD '$fb_secret';" | fb_env timeout 60 isql-fb -q -user SYSDBA "$r/security3.fdb" \
    >>"$d/security.log" 2>&1 || { echo "setting the SYSDBA password failed: $(tail -n 3 "$d/security.log" | tr '\n' ' ')"; return 1; }
  # The server must not run as root. env and setpriv exec what follows, so $! is the server's
  # own pid (a shell function here would leave a subshell in between).
  local as=()
  if [ "$(id -u)" -eq 0 ]; then
    chown -R firebird: "$d"
    as=(setpriv --reuid=firebird --regid=firebird --init-groups)
  fi
  env FIREBIRD="$r" FIREBIRD_LOCK="$d/lock" FIREBIRD_TMP="$d/tmp" "${as[@]}" "$FBSERVER" >"$d/log" 2>&1 </dev/null &
  pid=$!
  echo "$pid" >"$d/pid"
  for _ in $(seq 1 300); do
    listening "$port" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  # Up means it makes a database where the tests will make theirs.
  echo "CREATE DATABASE '127.0.0.1/$port:$d/db/probe.fdb'; DROP DATABASE;" \
    | ISC_USER=SYSDBA ISC_PASSWORD=$fb_secret timeout 30 isql-fb -q >>"$d/security.log" 2>&1 \
    || { echo "Firebird did not start on 127.0.0.1:$port: $(tail -n 3 "$d/log" "$d/security.log" 2>/dev/null | tr '\n' ' ')"; return 1; }
  echo "$port" >"$d/port"
  return 0
}

new_root() {
  do_stop
  mkdir -p "$state"
  # Socket paths must stay short, so the servers live under /tmp whatever the build folder is.
  root=$(mktemp -d /tmp/kovrel-servers.XXXXXX) || exit 1
  chmod 755 "$root"
  echo "$root" >"$state/root"
  umask 077
  : >"$state/env"
}

fb_env_lines() {
  printf 'KOVREL_FB_HOST=127.0.0.1/%s\nKOVREL_FB_FOLDER=%s\nKOVREL_FB_USER=SYSDBA\nKOVREL_FB_SECRET=%s\nKOVREL_FB_PID=%s\n' \
    "$(cat "$root/fb/port")" "$root/fb/db" "$fb_secret" "$(cat "$root/fb/pid")"
}

do_firebird() {
  new_root
  fb_secret=$(random_secret)
  local why
  if why=$(start_fb 2>&1); then
    fb_env_lines >>"$state/env"
    exit 0
  fi
  echo "$why" >&2
  exit 1
}

do_start() {
  new_root
  pg_secret=$(random_secret)
  my_secret=$(random_secret)
  fb_secret=$(random_secret)
  if [ "$(id -u)" -eq 0 ]; then my_user=root; else my_user=$(id -un); fi

  local env=$state/env failed=0 why
  if why=$(start_pg 2>&1); then
    printf 'KOVREL_PG_SOCKET=%s\nKOVREL_PG_USER=postgres\nKOVREL_PG_PW_USER=kovrel_pw\nKOVREL_PG_PW_SECRET=%s\n' \
      "$root/pg/sock" "$pg_secret" >>"$env"
  else
    printf 'KOVREL_PG_ERROR=%s\n' "$why" >>"$env"; echo "PostgreSQL: $why" >&2; failed=1
  fi
  if why=$(start_my 2>&1); then
    printf 'KOVREL_MY_SOCKET=%s\nKOVREL_MY_USER=%s\nKOVREL_MY_PW_USER=kovrel_pw\nKOVREL_MY_PW_SECRET=%s\n' \
      "$root/my/sock" "$my_user" "$my_secret" >>"$env"
  else
    printf 'KOVREL_MY_ERROR=%s\n' "$why" >>"$env"; echo "MariaDB: $why" >&2; failed=1
  fi
  if why=$(start_fb 2>&1); then
    fb_env_lines >>"$env"
  else
    printf 'KOVREL_FB_ERROR=%s\n' "$why" >>"$env"; echo "Firebird: $why" >&2; failed=1
  fi
  if [ "$failed" -ne 0 ] && [ -n "${CI:-}" ]; then
    echo "CI is set and a test server did not come up" >&2
    exit 1
  fi
  exit 0
}

case "$cmd" in
  start) do_start ;;
  firebird) do_firebird ;;
  stop) do_stop; exit 0 ;;
  *) echo "usage: $0 start|firebird|stop <statefolder>" >&2; exit 2 ;;
esac
