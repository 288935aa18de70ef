#!/usr/bin/env bash
# A throwaway three-node Galera cluster on this machine, for the cluster tests:
# with three, the two left keep their quorum when one dies.
#
#   testcluster.sh start DIR   start node 1 (a new cluster), then nodes 2 and 3
#                              (joined by rsync state transfers), with data under
#                              DIR; write DIR/env when all are ready, or DIR/failed
#                              with the reason when the cluster cannot start
#   testcluster.sh stop DIR    stop the nodes recorded in DIR (quiet and
#                              successful when none runs)
#
# DIR/env holds FERRIK_TEST_CLUSTER_NODE1_PORT/_SOCKET, _NODE2_PORT/_SOCKET and
# _NODE3_PORT/_SOCKET/_PIDFILE (node 3 is the one a test may kill).
# Root has no password and is reached over each node's socket only; the test
# makes its own databases and account (DDL and grants replicate).
# Stopped by TERM or INT while starting, it stops the nodes it started.
set -euo pipefail

usage() {
    echo "usage: $0 start DIR | stop DIR" >&2
    exit 2
}

PROVIDER=/usr/lib/galera/libgalera_smm.so

# Twelve ports that nothing listens on right now, picked by the kernel, on one line.
free_ports() {
    python3 -c '
import socket
socks = [socket.socket() for _ in range(12)]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in socks))
for s in socks:
    s.close()'
}

alive() {
    [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null && grep -qa mariadbd "/proc/$1/cmdline" 2>/dev/null
}

# The loops below use no command substitution: bash 5.2 can fail to parse a
# trap's action that arrives while it parses one, and the nodes would stay.
# NODE_PID is set to node $1's PID: the one recorded when it was started, else
# the one the server wrote itself (a stop that came in between).
node_pid() {
    NODE_PID=
    local f
    for f in "$DIR/node$1/mariadbd.pid" "$DIR/node$1/pid"; do
        if [ -s "$f" ]; then
            read -r NODE_PID <"$f" || true
            [ -n "$NODE_PID" ] && return 0
        fi
    done
}

root_sql() {
    local node=$1; shift
    mariadb --no-defaults --socket="$DIR/node$node/sock" -uroot -N -B "$@"
}

# Why the cluster is not there, for the test to say; not an error of this script.
give_up() {
    echo "$*" >"$DIR/failed"
    echo "testcluster: $*" >&2
    stop_nodes
    exit 0
}

INSTALL_PID=
stop_nodes() {
    local n pid tries
    if [ -n "$INSTALL_PID" ]; then
        kill -TERM "$INSTALL_PID" 2>/dev/null || true
        wait "$INSTALL_PID" 2>/dev/null || true
    fi
    for n in 3 2 1; do
        node_pid "$n"
        pid=$NODE_PID
        if alive "$pid"; then
            kill -TERM "$pid" 2>/dev/null || true
            tries=0
            while alive "$pid"; do
                tries=$((tries + 1))
                if [ "$tries" -gt 300 ]; then
                    kill -KILL "$pid" 2>/dev/null || true
                    break
                fi
                sleep 0.1
            done
        fi
        rm -f "$DIR/node$n/mariadbd.pid"
    done
}

node_ready() {
    root_sql "$1" -e "SHOW STATUS LIKE 'wsrep_ready'" 2>/dev/null | grep -q 'ON$'
}

# Waits until the node says wsrep_ready = ON; false when it dies or takes too long.
wait_ready() {
    local n=$1 limit=$2 tries=0
    until node_ready "$n"; do
        node_pid "$n"
        alive "$NODE_PID" || return 1
        tries=$((tries + 1))
        [ "$tries" -gt $((limit * 10)) ] && return 1
        sleep 0.1
    done
}

start_node() {
    local n=$1 address=$2
    local d=$DIR/node$n
    local extra=()
    [ "$n" = 1 ] && extra=(--wsrep-new-cluster)
    setsid mariadbd --no-defaults --user=root --datadir="$d/data" --socket="$d/sock" \
        --port="${PORT[$n]}" --bind-address=127.0.0.1 --skip-name-resolve \
        --pid-file="$d/pid" --log-error="$d/err.log" --skip-log-bin \
        --innodb-log-file-size=4M --innodb-buffer-pool-size=32M --innodb-flush-log-at-trx-commit=0 \
        --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
        --binlog-format=ROW --innodb-autoinc-lock-mode=2 \
        --wsrep-on=ON --wsrep-provider="$PROVIDER" --wsrep-cluster-address="$address" \
        --wsrep-node-address="127.0.0.1:${GCOMM[$n]}" \
        --wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:${GCOMM[$n]};ist.recv_addr=127.0.0.1:${IST[$n]}" \
        --wsrep-sst-method=rsync --wsrep-sst-receive-address="127.0.0.1:${RSYNC[$n]}" \
        "${extra[@]}" </dev/null >>"$d/server.log" 2>&1 &
    echo $! >"$d/mariadbd.pid"
}

start() {
    local n
    for n in 1 2 3; do
        node_pid "$n"
        if alive "$NODE_PID"; then
            echo "testcluster: a cluster already runs for $DIR" >&2
            exit 1
        fi
    done
    rm -rf "$DIR/node1" "$DIR/node2" "$DIR/node3" "$DIR/env" "$DIR/failed"
    mkdir -p "$DIR/node1/data" "$DIR/node2/data" "$DIR/node3/data"
    trap 'stop_nodes; exit 143' TERM
    trap 'stop_nodes; exit 130' INT

    [ -f "$PROVIDER" ] || give_up "no Galera library ($PROVIDER): install galera-4 (scripts/install-deps.sh)"
    command -v wsrep_sst_rsync >/dev/null || give_up "no wsrep_sst_rsync: install mariadb-server (scripts/install-deps.sh)"
    command -v rsync >/dev/null || give_up "no rsync: install rsync (scripts/install-deps.sh)"

    # The state transfer's rsync daemon writes a joiner's files as nobody: it must
    # reach and write that folder (the folders above it are only passed through).
    local up=$DIR
    while [ "$up" != / ]; do
        chmod o+x "$up" 2>/dev/null || true
        up=$(dirname "$up")
    done
    for n in 2 3; do
        chmod 755 "$DIR/node$n"
        chown nobody "$DIR/node$n/data" 2>/dev/null || chmod 777 "$DIR/node$n/data"
    done

    declare -gA PORT GCOMM IST RSYNC
    free_ports >"$DIR/ports"
    read -r PORT[1] GCOMM[1] IST[1] RSYNC[1] PORT[2] GCOMM[2] IST[2] RSYNC[2] \
        PORT[3] GCOMM[3] IST[3] RSYNC[3] <"$DIR/ports"

    # In the background, so that a stop is not held up until it ends.
    mariadb-install-db --no-defaults --user=root --datadir="$DIR/node1/data" \
        --auth-root-authentication-method=normal --skip-test-db \
        --innodb-log-file-size=4M --innodb-buffer-pool-size=32M >"$DIR/node1/install.log" 2>&1 &
    INSTALL_PID=$!
    if ! wait "$INSTALL_PID"; then
        INSTALL_PID=
        # Its last lines are a generic footer: the server's own complaint stands above them.
        give_up "mariadb-install-db failed for node 1: $(grep -iE 'error|fail|abort' "$DIR/node1/install.log" | head -5 | tr '\n' ' ')"
    fi
    INSTALL_PID=

    start_node 1 "gcomm://"
    wait_ready 1 60 || give_up "node 1 did not become ready: $(tail -5 "$DIR/node1/err.log" 2>/dev/null | tr '\n' ' ')"
    local members="127.0.0.1:${GCOMM[1]},127.0.0.1:${GCOMM[2]},127.0.0.1:${GCOMM[3]}"
    start_node 2 "gcomm://$members"
    wait_ready 2 120 || give_up "node 2 did not join: $(tail -5 "$DIR/node2/err.log" 2>/dev/null | tr '\n' ' ')"
    # One joiner at a time: each state transfer has a donor of its own.
    start_node 3 "gcomm://$members"
    wait_ready 3 120 || give_up "node 3 did not join: $(tail -5 "$DIR/node3/err.log" 2>/dev/null | tr '\n' ' ')"

    local size
    size=$(root_sql 1 -e "SHOW STATUS LIKE 'wsrep_cluster_size'" | cut -f2)
    [ "$size" = 3 ] || give_up "the cluster has $size nodes, not 3"

    umask 077
    cat >"$DIR/env.tmp" <<EOF
FERRIK_TEST_CLUSTER_NODE1_PORT=${PORT[1]}
FERRIK_TEST_CLUSTER_NODE1_SOCKET=$DIR/node1/sock
FERRIK_TEST_CLUSTER_NODE2_PORT=${PORT[2]}
FERRIK_TEST_CLUSTER_NODE2_SOCKET=$DIR/node2/sock
FERRIK_TEST_CLUSTER_NODE3_PORT=${PORT[3]}
FERRIK_TEST_CLUSTER_NODE3_SOCKET=$DIR/node3/sock
FERRIK_TEST_CLUSTER_NODE3_PIDFILE=$DIR/node3/mariadbd.pid
EOF
    mv "$DIR/env.tmp" "$DIR/env"
    echo "testcluster: Galera nodes on 127.0.0.1:${PORT[1]}, :${PORT[2]} and :${PORT[3]}, data in $DIR"
}

[ $# -eq 2 ] || usage
CMD=$1
DIR=$2
case "$CMD" in
    start)
        mkdir -p "$DIR"
        DIR=$(cd "$DIR" && pwd)
        start
        ;;
    stop)
        [ -d "$DIR" ] || exit 0
        DIR=$(cd "$DIR" && pwd)
        stop_nodes
        ;;
    *) usage ;;
esac
