#!/usr/bin/env bash
# The run command: builds Ferrik, lays out a demo installation under build/demo/
# with a local database and a local stand-in of the login web service, and starts
# the program from there. Everything it started is stopped when the window closes.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${FERRIK_BUILD_DIR:-$ROOT/build}
DEMO=$BUILD/demo
DEMO_USER=${FERRIK_DEMO_USER:-player1}
DEMO_PASSWORD=${FERRIK_DEMO_PASSWORD:-demo-haslo}

bash "$ROOT/scripts/install-deps.sh"

# Without a desktop session there is no password store: bring a private one.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${FERRIK_DEMO_SESSION:-}" ]; then
    export FERRIK_DEMO_SESSION=1
    exec dbus-run-session -- bash "$0" "$@"
fi

cmake -S "$ROOT" --preset linux -B "$BUILD" >/dev/null
cmake --build "$BUILD" -j2 --target ferrik

RUN=$(mktemp -d /tmp/ferrik-demo.XXXXXX)
PIDS=()
cleanup() {
    local rc=$?
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    bash "$ROOT/scripts/testdb.sh" stop "$DEMO/db" || true
    rm -rf "$RUN"
    exit $rc
}
trap cleanup EXIT INT TERM

if [ -n "${FERRIK_DEMO_SESSION:-}" ]; then
    # The demo's keyring is kept beside the installation, so a stored password survives a rerun.
    # The web views' cache and the graphics caches stay beside it too.
    export XDG_DATA_HOME="$DEMO/xdg-data" XDG_CACHE_HOME="$DEMO/xdg-cache" XDG_RUNTIME_DIR="$RUN/xdg-runtime"
    mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    . "$ROOT/scripts/lib/keyring.sh"
    start_keyring "$RUN" || exit 1
    PIDS+=("$KEYRING_PID")
fi

# The installation folder: the program and its files. A rerun keeps the counter
# and the credentials of the last run.
mkdir -p "$DEMO/data" "$DEMO/FONTS"
cp "$BUILD/ferrik" "$DEMO/ferrik"
[ -f "$DEMO/data/runcounter.txt" ] || cp "$ROOT/resources/data/runcounter.txt" "$DEMO/data/"
[ -f "$DEMO/data/config.txt" ] || printf '%s::0\r\n' "$DEMO_USER" > "$DEMO/data/config.txt"

bash "$ROOT/scripts/testdb.sh" stop "$DEMO/db" || true
rm -rf "$DEMO/db"
bash "$ROOT/scripts/testdb.sh" start "$DEMO/db" --seed demo
set -a; . "$DEMO/db/env"; set +a

python3 "$ROOT/tests/fixtures/login_service.py" --user "$DEMO_USER" --password "$DEMO_PASSWORD" \
    --port-file "$RUN/web.port" &
PIDS+=($!)
for _ in $(seq 50); do [ -s "$RUN/web.port" ] && break; sleep 0.1; done
WEB="http://127.0.0.1:$(cat "$RUN/web.port")"

# FERRIK_DEMO_DELAY_MS=15 puts a relay in front of the database that delays
# every chunk 15 ms each way: a server about 30 ms away, as players meet it.
DB_PORT=$FERRIK_TEST_DB_PORT
if [ -n "${FERRIK_DEMO_DELAY_MS:-}" ]; then
    python3 "$ROOT/tests/fixtures/delay_relay.py" --target-port "$FERRIK_TEST_DB_PORT" \
        --delay-ms "$FERRIK_DEMO_DELAY_MS" --port-file "$RUN/relay.port" --max-seconds 86400 &
    PIDS+=($!)
    for _ in $(seq 50); do [ -s "$RUN/relay.port" ] && break; sleep 0.1; done
    DB_PORT=$(cat "$RUN/relay.port")
    echo "demo: the database answers through a relay that adds $FERRIK_DEMO_DELAY_MS ms each way"
    echo "demo: 'kill -USR1 $!' makes that link go silent (a dead router), 'kill -USR2 $!' lets it flow again"
fi

cat > "$DEMO/ferrik.ini" <<INI
[database]
Host=$FERRIK_TEST_DB_HOST
Port=$DB_PORT
User=$FERRIK_TEST_DB_USER
Password=$FERRIK_TEST_DB_PASSWORD
ForumDatabase=$FERRIK_TEST_DB_FORUM
CatalogueDatabase=$FERRIK_TEST_DB_CATALOGUE

[web]
WebBaseAddress=$WEB
TrainsPageAddress=$WEB/trains/trains.html
INI

# A machine without a desktop gets a private virtual display.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    for n in $(seq 90 99); do [ -e "/tmp/.X11-unix/X$n" ] || break; done
    Xvfb ":$n" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
    PIDS+=($!)
    export DISPLAY=":$n"
    sleep 1
    echo "demo: no display found; the window runs on the virtual display $DISPLAY"
fi

echo "demo: login as user '$DEMO_USER' with password '$DEMO_PASSWORD' (page SETTS, then '>')"
echo "demo: database on 127.0.0.1:$DB_PORT, login service at $WEB"
echo "demo: the chat (page CHAT) and the trains list (page ZADod) are served by the login service too"
# The first start of an installation installs the banner font and ends; start it again then.
while :; do
    first=0
    [ -e "$DEMO/FONTS/installed.txt" ] || first=1
    "$DEMO/ferrik"
    if [ $first = 1 ] && [ -e "$DEMO/FONTS/installed.txt" ]; then
        echo "demo: the first start installed the font and ended; starting Ferrik again"
        continue
    fi
    break
done
