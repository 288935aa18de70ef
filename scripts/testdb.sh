#!/usr/bin/env bash
# A throwaway MariaDB server for the tests and the demo.
#
#   testdb.sh start DIR [--seed demo]   start a server with its data under DIR,
#                                       create the forum and catalogue databases
#                                       and the program's account, write DIR/env
#   testdb.sh restart DIR               stop the server recorded in DIR and start it
#                                       again on the same port and data
#   testdb.sh stop DIR                  stop the server recorded in DIR (quiet and
#                                       successful when none runs)
#
# DIR/env holds FERRIK_TEST_DB_* lines (host, port, account, password, database
# names, the root socket, the PID file and the CA that signed the server's TLS
# certificate), ready for `set -a; . DIR/env`. The server speaks TLS with a
# throwaway certificate for 127.0.0.1; plain links still work.
# Root has no password and is reached over DIR/sock only.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
FIXTURES=$ROOT/tests/fixtures

FORUM_DB=ferrik_forum
CATALOGUE_DB=ferrik_catalogue
DB_USER=ferrik
# Small redo log and buffer pool: the data is tiny and the machine is shared.
SERVER_OPTS=(--innodb-log-file-size=4M --innodb-buffer-pool-size=32M)

usage() {
    echo "usage: $0 start DIR [--seed demo] | stop DIR" >&2
    exit 2
}

# A port that nothing listens on right now. The kernel picks it, so two
# servers started at the same time do not race for the same guess.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# Only our server counts: a recycled PID of some other program does not.
alive() {
    [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null && grep -qa mariadbd "/proc/$1/cmdline" 2>/dev/null
}

recorded_pid() {
    local dir=$1
    if [ -s "$dir/mariadbd.pid" ]; then
        cat "$dir/mariadbd.pid"
    fi
}

# Fills the @NAME@ markers of a fixture file.
fill() {
    sed -e "s/@FORUM_DB@/$FORUM_DB/g" \
        -e "s/@CATALOGUE_DB@/$CATALOGUE_DB/g" \
        -e "s/@DB_USER@/$DB_USER/g" \
        -e "s/@DB_PASSWORD@/$DB_PASSWORD/g" "$1"
}

# A throwaway CA and a server certificate for 127.0.0.1 signed by it, in DIR/tls.
make_certificates() {
    local tls=$DIR/tls
    mkdir -p "$tls"
    local ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
    openssl req -x509 "${ec[@]}" -days 3 -subj '/CN=Ferrik test CA' \
        -keyout "$tls/ca.key" -out "$tls/ca.crt" 2>/dev/null &&
    openssl req "${ec[@]}" -subj '/CN=127.0.0.1' \
        -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null &&
    openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" -CAcreateserial \
        -days 2 -extfile <(printf 'subjectAltName=IP:127.0.0.1\n') -out "$tls/server.crt" 2>/dev/null ||
    { echo "testdb: could not make the test certificates" >&2; exit 1; }
}

root_sql() {
    mariadb --no-defaults --socket="$DIR/sock" -uroot --default-character-set=utf8mb4 "$@"
}

# Starts mariadbd on DIR's data and the given port, records its PID in
# DIR/mariadbd.pid, and waits until it answers.
run_server() {
    local port=$1
    # The tests need no durability: skipping the flushes keeps per-test
    # database set-up fast on a shared disk.
    setsid mariadbd --no-defaults --user=root --datadir="$DIR/data" --socket="$DIR/sock" \
        --port="$port" --bind-address=127.0.0.1 --skip-name-resolve \
        --pid-file="$DIR/pid" --log-error="$DIR/err.log" --skip-log-bin \
        "${SERVER_OPTS[@]}" --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 \
        --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
        --ssl-ca="$DIR/tls/ca.crt" --ssl-cert="$DIR/tls/server.crt" --ssl-key="$DIR/tls/server.key" \
        </dev/null >>"$DIR/server.log" 2>&1 &
    local pid=$!
    echo "$pid" >"$DIR/mariadbd.pid"

    local tries=0
    until root_sql -e 'SELECT 1' >/dev/null 2>&1; do
        if ! alive "$pid"; then
            echo "testdb: the server did not start; see $DIR/err.log" >&2
            tail -20 "$DIR/err.log" >&2 || true
            rm -f "$DIR/mariadbd.pid"
            exit 1
        fi
        tries=$((tries + 1))
        if [ "$tries" -gt 300 ]; then
            echo "testdb: the server does not answer after 30 s; stopping it" >&2
            stop
            exit 1
        fi
        sleep 0.1
    done
    SERVER_PID=$pid
}

start() {
    local seed=""
    if [ "${1:-}" = "--seed" ]; then
        [ "${2:-}" = "demo" ] || usage
        seed=demo
    elif [ -n "${1:-}" ]; then
        usage
    fi

    if alive "$(recorded_pid "$DIR")"; then
        echo "testdb: a server already runs for $DIR (PID $(recorded_pid "$DIR"))" >&2
        exit 1
    fi
    rm -rf "$DIR/data" "$DIR/tls" "$DIR/sock" "$DIR/env" "$DIR/mariadbd.pid" "$DIR/pid"
    mkdir -p "$DIR/data"
    DIR=$(cd "$DIR" && pwd)
    make_certificates

    if ! mariadb-install-db --no-defaults --user=root --datadir="$DIR/data" \
            --auth-root-authentication-method=normal --skip-test-db \
            "${SERVER_OPTS[@]}" >"$DIR/install.log" 2>&1; then
        echo "testdb: mariadb-install-db failed; see $DIR/install.log" >&2
        tail -20 "$DIR/install.log" >&2
        exit 1
    fi

    local port
    port=$(free_port)
    run_server "$port"

    DB_PASSWORD=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
    {
        echo "CREATE DATABASE $FORUM_DB CHARACTER SET utf8mb4;"
        echo "CREATE DATABASE $CATALOGUE_DB CHARACTER SET latin1;"
        echo "USE $FORUM_DB;"
        cat "$FIXTURES/forum_schema.sql"
        echo "USE $CATALOGUE_DB;"
        cat "$FIXTURES/catalogue_schema.sql"
        fill "$FIXTURES/grants.sql"
        if [ "$seed" = demo ]; then
            echo "USE $CATALOGUE_DB;"
            fill "$FIXTURES/demo_seed.sql"
        fi
    } | root_sql

    umask 077
    cat >"$DIR/env" <<EOF
FERRIK_TEST_DB_HOST=127.0.0.1
FERRIK_TEST_DB_PORT=$port
FERRIK_TEST_DB_USER=$DB_USER
FERRIK_TEST_DB_PASSWORD=$DB_PASSWORD
FERRIK_TEST_DB_FORUM=$FORUM_DB
FERRIK_TEST_DB_CATALOGUE=$CATALOGUE_DB
FERRIK_TEST_DB_SOCKET=$DIR/sock
FERRIK_TEST_DB_PIDFILE=$DIR/mariadbd.pid
FERRIK_TEST_DB_CA_FILE=$DIR/tls/ca.crt
EOF
    echo "testdb: MariaDB on 127.0.0.1:$port (PID $SERVER_PID), data in $DIR"
}

# A restart as an administrator's: the same port and data, new sessions only.
restart() {
    DIR=$(cd "$DIR" && pwd)
    local port
    port=$(sed -n 's/^FERRIK_TEST_DB_PORT=//p' "$DIR/env")
    [ -n "$port" ] || { echo "testdb: no server started in $DIR" >&2; exit 1; }
    stop
    run_server "$port"
    echo "testdb: MariaDB restarted on 127.0.0.1:$port (PID $SERVER_PID)"
}

stop() {
    local pid
    pid=$(recorded_pid "$DIR")
    if alive "$pid"; then
        kill -TERM "$pid" 2>/dev/null || true
        local tries=0
        while alive "$pid"; do
            tries=$((tries + 1))
            if [ "$tries" -gt 300 ]; then
                echo "testdb: PID $pid ignores SIGTERM after 30 s; killing it" >&2
                kill -KILL "$pid" 2>/dev/null || true
                break
            fi
            sleep 0.1
        done
    fi
    rm -f "$DIR/mariadbd.pid"
}

[ $# -ge 2 ] || usage
CMD=$1
DIR=$2
shift 2
case "$CMD" in
    start) start "$@" ;;
    restart) restart ;;
    stop)  [ -d "$DIR" ] && stop; exit 0 ;;
    *)     usage ;;
esac
