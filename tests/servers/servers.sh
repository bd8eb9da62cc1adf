#!/usr/bin/env bash
# Throwaway PostgreSQL 15 and MariaDB 10.11 servers for the tests, on unix sockets only.
#   servers.sh start <statefolder>   starts both, writes <statefolder>/env (KEY=VALUE lines)
#   servers.sh stop <statefolder>    stops them by their own pid and removes their files
# With CI set, a server that does not come up fails the start; without it, the env file says
# why (KOVREL_PG_ERROR / KOVREL_MY_ERROR) and the tests that need that server skip.
set -uo pipefail

cmd=${1:-}
state=${2:-}
[ -n "$cmd" ] && [ -n "$state" ] || { echo "usage: $0 start|stop <statefolder>" >&2; exit 2; }

PGBIN=${KOVREL_PGBIN:-/usr/lib/postgresql/15/bin}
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

do_start() {
  do_stop
  mkdir -p "$state"
  # Socket paths must stay short, so the servers live under /tmp whatever the build folder is.
  root=$(mktemp -d /tmp/kovrel-servers.XXXXXX) || exit 1
  chmod 755 "$root"
  echo "$root" >"$state/root"
  pg_secret=$(random_secret)
  my_secret=$(random_secret)
  if [ "$(id -u)" -eq 0 ]; then my_user=root; else my_user=$(id -un); fi

  local env=$state/env failed=0 why
  umask 077
  : >"$env"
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
  if [ "$failed" -ne 0 ] && [ -n "${CI:-}" ]; then
    echo "CI is set and a test server did not come up" >&2
    exit 1
  fi
  exit 0
}

case "$cmd" in
  start) do_start ;;
  stop) do_stop; exit 0 ;;
  *) echo "usage: $0 start|stop <statefolder>" >&2; exit 2 ;;
esac
