# Sourced by tests/line/run and scripts/line-figures: a scratch PostgreSQL
# server with the line's schema, and stations that run rsyslogd on the
# shipped configuration with scratch paths. Every process is started here as
# a child, stopped by its process id, and every wait is bounded.
#
# The caller sets `line_root` (an empty scratch folder) before line_server_start.

line_root=${line_root:-}
line_source=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
line_port=""
line_pg_pid=""
line_station_password="station-secret"
line_rsyslogd=$(command -v rsyslogd || echo /usr/sbin/rsyslogd)
declare -A line_rsyslogd_pids=()

line_fail() {
  echo "line: $*" >&2
  exit 1
}

# line_wait SECONDS WHAT COMMAND...: polls COMMAND every 0.1 s until it
# succeeds; fails naming WHAT after SECONDS.
line_wait() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || line_fail "$what: not within $seconds s"
    sleep 0.1
  done
}

# line_stop_pid PID SIGNAL: sends SIGNAL (0: none) and reaps the child, KILL
# after 30 s. Reaped at once after a KILL, so that bash does not report it.
line_stop_pid() {
  local pid=$1 signal=$2 deadline=$((SECONDS + 30))
  kill "-$signal" "$pid" 2>/dev/null || true
  while [ "$signal" != KILL ] && kill -0 "$pid" 2>/dev/null; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      kill -KILL "$pid" 2>/dev/null || true
      break
    fi
    sleep 0.05
  done
  wait "$pid" 2>/dev/null || true
}

# Installs the server and the shipper from Debian where missing.
line_install() {
  local missing=() package
  for package in postgresql rsyslog rsyslog-pgsql; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  # rsyslog-pgsql offers to make a database for the system log: not wanted.
  echo "rsyslog-pgsql rsyslog-pgsql/dbconfig-install boolean false" | $sudo debconf-set-selections
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

line_pg_bin() {
  local bin
  bin=$(printf '%s\n' /usr/lib/postgresql/*/bin | sort -V | tail -1)
  [ -d "$bin" ] || line_fail "no PostgreSQL server installed"
  echo "$bin"
}

# PostgreSQL refuses to run as root: as root, the cluster is the postgres
# user's. A prefix for a command line (setpriv executes the program, so a
# background job's $! is the program's own id).
line_db_user=()
[ "$(id -u)" -ne 0 ] || line_db_user=(setpriv --reuid=postgres --regid=postgres --init-groups --)

# SQL as the cluster's superuser, over its socket; one value a line.
line_sql() {
  psql -X -q -t -A -v ON_ERROR_STOP=1 -h "$line_root/pg" -p "$line_port" -U postgres -d usbfwloader -c "$1"
}

line_pg_ready() {
  kill -0 "$line_pg_pid" 2>/dev/null || line_fail "PostgreSQL ended: $(tail -5 "$line_root/pg/server.log")"
  "$(line_pg_bin)/pg_isready" -q -h "$line_root/pg" -p "$line_port" -U postgres
}

line_pg_start() {
  ${line_db_user[@]+"${line_db_user[@]}"} "$(line_pg_bin)/postgres" -D "$line_root/pg/data" -p "$line_port" \
    -c listen_addresses=127.0.0.1 -c unix_socket_directories="$line_root/pg" "$@" \
    >>"$line_root/pg/server.log" 2>&1 &
  line_pg_pid=$!
  line_wait 30 "PostgreSQL to accept connections" line_pg_ready
}

line_pg_stop() {
  [ -n "$line_pg_pid" ] || return 0
  # Fast shutdown: clients are cut off, as when the server goes away.
  line_stop_pid "$line_pg_pid" INT
  line_pg_pid=""
}

# A free loopback port: one that refuses a connection.
line_pick_port() {
  local port
  for _ in $(seq 20); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  line_fail "no free loopback port"
}

# The server as the README sets it up: a database in UTF-8, the schema, and
# a station's user that may only insert, by password over TCP. Extra
# arguments go to the postgres server.
line_server_start() {
  mkdir -p "$line_root/pg"
  [ "$(id -u)" -ne 0 ] || chown postgres: "$line_root/pg"
  ${line_db_user[@]+"${line_db_user[@]}"} "$(line_pg_bin)/initdb" -D "$line_root/pg/data" -U postgres -E UTF8 --locale=C.UTF-8 \
    --auth-local=trust --auth-host=scram-sha-256 --no-sync >"$line_root/pg/initdb.log" 2>&1 ||
    line_fail "initdb failed: $(tail -5 "$line_root/pg/initdb.log")"
  line_port=$(line_pick_port)
  line_pg_start "$@"
  psql -X -q -h "$line_root/pg" -p "$line_port" -U postgres -d postgres \
    -c "CREATE DATABASE usbfwloader ENCODING 'UTF8' TEMPLATE template0" >/dev/null
  psql -X -q -v ON_ERROR_STOP=1 -h "$line_root/pg" -p "$line_port" -U postgres -d usbfwloader \
    -f "$line_source/packaging/line/schema.sql" >/dev/null 2>"$line_root/pg/schema.log" ||
    line_fail "the schema failed: $(cat "$line_root/pg/schema.log")"
  line_sql "CREATE ROLE line3 LOGIN PASSWORD '$line_station_password' IN ROLE usbfwloader_station" >/dev/null
}

# line_station NAME: the shipped configuration with the station's scratch
# folders, its own work folder and the scratch server; checked by rsyslogd.
# Its records: $line_root/NAME/records/*.jsonl and $line_root/NAME/window/Logs/*.jsonl.
line_station() {
  local name=$1 dir="$line_root/$1"
  mkdir -p "$dir/records" "$dir/window" "$dir/rsyslog/work"
  printf '127.0.0.1:%s:usbfwloader:line3:%s\n' "$line_port" "$line_station_password" >"$dir/pgpass"
  chmod 600 "$dir/pgpass"
  local conf
  conf=$(<"$line_source/packaging/line/usbfwloader-records.conf")
  local pair from to
  for pair in \
    "/home/*/.local/state/usbfwloader/Logs/*.jsonl|$dir/window/Logs/*.jsonl" \
    "/var/lib/usbfwloader/records/*.jsonl|$dir/records/*.jsonl" \
    "/var/log/usbfwloader/rejected-records.log|$dir/rsyslog/rejected-records.log" \
    "line3@db.line.example:5432|line3@127.0.0.1:$line_port" \
    "/etc/usbfwloader/pgpass|$dir/pgpass"; do
    from=${pair%%|*}
    to=${pair#*|}
    [ "$(grep -cF -- "$from" <<<"$conf")" -eq 1 ] || line_fail "the shipped configuration no longer names $from once"
    conf=${conf/"$from"/"$to"}
  done
  printf '%s\n' "$conf" >"$dir/rsyslog/usbfwloader-records.conf"
  # rsyslogd's own messages (suspensions, errors) into a file of the station's.
  cat >"$dir/rsyslog/rsyslog.conf" <<CONF
global(workDirectory="$dir/rsyslog/work" processInternalMessages="on")
include(file="$dir/rsyslog/usbfwloader-records.conf")
if \$syslogtag startswith "rsyslogd" then action(type="omfile" file="$dir/rsyslog/rsyslogd.log")
CONF
  "$line_rsyslogd" -N1 -f "$dir/rsyslog/rsyslog.conf" >"$dir/rsyslog/check.log" 2>&1 ||
    line_fail "rsyslogd refuses the configuration: $(cat "$dir/rsyslog/check.log")"
}

# line_rsyslogd_log_count NAME TEXT: how many of the station's rsyslogd
# messages hold TEXT (0 before its first).
line_rsyslogd_log_count() {
  local log="$line_root/$1/rsyslog/rsyslogd.log"
  if [ -f "$log" ]; then grep -cF -- "$2" "$log" || true; else echo 0; fi
}

line_rsyslogd_log_count_above() {
  [ "$(line_rsyslogd_log_count "$1" "$2")" -gt "$3" ]
}

line_rsyslogd_start() {
  local name=$1 dir="$line_root/$1/rsyslog"
  local starts
  starts=$(line_rsyslogd_log_count "$name" '"] start')
  "$line_rsyslogd" -n -f "$dir/rsyslog.conf" -i "$dir/rsyslogd.pid" >>"$dir/stdout.log" 2>&1 &
  line_rsyslogd_pids[$name]=$!
  line_wait 30 "rsyslogd of $name to start" line_rsyslogd_started "$name" "$starts"
}

line_rsyslogd_started() {
  local pid=${line_rsyslogd_pids[$1]}
  kill -0 "$pid" 2>/dev/null || line_fail "rsyslogd of $1 ended: $(tail -5 "$line_root/$1/rsyslog/stdout.log")"
  line_rsyslogd_log_count_above "$1" '"] start' "$2"
}

# line_rsyslogd_stop NAME [SIGNAL]: TERM (a clean stop) unless told.
line_rsyslogd_stop() {
  local pid=${line_rsyslogd_pids[$1]:-}
  [ -n "$pid" ] || return 0
  line_stop_pid "$pid" "${2:-TERM}"
  unset "line_rsyslogd_pids[$1]"
}

line_stop_all() {
  local name
  for name in "${!line_rsyslogd_pids[@]}"; do
    line_rsyslogd_stop "$name"
  done
  line_pg_stop
}

# line_record_like LINE SERIAL HOST: the record LINE made another unit's,
# written at this moment, by HOST: serial, host, started and finished changed.
line_record_like() {
  local line=$1 serial=$2 host=$3 clock=${EPOCHREALTIME/,/.} now zone stamp
  printf -v now '%(%Y-%m-%dT%H:%M:%S)T' "${clock%.*}"
  printf -v zone '%(%z)T' "${clock%.*}"
  stamp="$now.${clock:${#clock}-6:3}${zone:0:3}:${zone:3}"
  [[ $line =~ \"serial\":[0-9]+, ]] || line_fail "no serial in $line"
  line=${line/"${BASH_REMATCH[0]}"/\"serial\":$serial,}
  [[ $line =~ \"host\":\"[^\"]*\" ]] || line_fail "no host in $line"
  line=${line/"${BASH_REMATCH[0]}"/\"host\":\"$host\"}
  [[ $line =~ \"started\":\"[^\"]*\" ]] && line=${line/"${BASH_REMATCH[0]}"/\"started\":\"$stamp\"}
  [[ $line =~ \"finished\":\"[^\"]*\" ]] && line=${line/"${BASH_REMATCH[0]}"/\"finished\":\"$stamp\"}
  printf '%s\n' "$line"
}
