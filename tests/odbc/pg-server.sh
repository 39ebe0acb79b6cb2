#!/usr/bin/env bash
# Starts or stops a PostgreSQL server of the tests' own: a private data folder, a free port on
# 127.0.0.1 only, password logins, run as a user who is not root.
#   pg-server.sh start INFO   writes "port user password database folder" to INFO
#   pg-server.sh stop INFO
set -euo pipefail
action=$1 info=$2
bindir=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
run_as() {
    if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
case $action in
start)
    dir=$(mktemp -d /tmp/mzsf-pg-XXXXXX)
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
    chmod 700 "$dir"
    password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
    printf '%s\n' "$password" > "$dir/pw"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir/pw"
    run_as "$bindir/initdb" -D "$dir/data" -U mzsf --pwfile="$dir/pw" -A scram-sha-256 -E UTF8 \
        --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    rm -f "$dir/pw"
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        port=$(( 20000 + RANDOM % 20000 ))
        if run_as "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
            -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null; then
            break
        fi
        port=
    done
    [ -n "$port" ] || { cat "$dir/server.log" >&2; exit 1; }
    PGPASSWORD=$password "$bindir/psql" -h 127.0.0.1 -p "$port" -U mzsf -d postgres -q \
        -c "create database clinic" >/dev/null
    printf '%s %s %s %s %s\n' "$port" mzsf "$password" clinic "$dir" > "$info"
    ;;
stop)
    [ -f "$info" ] || exit 0
    read -r port user password db dir < "$info"
    run_as "$bindir/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$dir" "$info"
    ;;
esac
