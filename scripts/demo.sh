#!/usr/bin/env bash
# The run command: builds Ferrik, lays out a demo installation under build/demo/
# with a local database and a local stand-in of the login web service, and starts
# the program from there. Closing the window, Ctrl+C or a plain `kill` of this
# script's PID stops everything it started.
#
#   FERRIK_DEMO_DELAY_MS=15   the database answers through a relay 15 ms away each way
#   FERRIK_DEMO_VERBOSE=1     the program's and the web engine's diagnostics too
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/jobs.sh
. "$ROOT/scripts/lib/jobs.sh"
BUILD=${FERRIK_BUILD_DIR:-$ROOT/build}
DEMO=$BUILD/demo
DEMO_USER=${FERRIK_DEMO_USER:-player1}
DEMO_PASSWORD=${FERRIK_DEMO_PASSWORD:-demo-haslo}

say() { echo "demo: $*"; }

bash "$ROOT/scripts/install-deps.sh"
# shellcheck disable=SC2086
cmake -S "$ROOT" --preset linux -B "$BUILD" ${FERRIK_CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD" -j"$(ferrik_jobs)" --target ferrik

RUN=$(mktemp -d /tmp/ferrik-demo.XXXXXX)
PIDS=()          # the services, stopped in the reverse order
PROGRAM_PID=
cleanup() {
    local rc=$? pid i
    trap - EXIT INT TERM HUP
    # The program first, so it never sees its services go.
    if [ -n "$PROGRAM_PID" ]; then
        kill "$PROGRAM_PID" 2>/dev/null || true
        wait "$PROGRAM_PID" 2>/dev/null || true
    fi
    for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
        pid=${PIDS[$i]}
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    bash "$ROOT/scripts/testdb.sh" stop "$DEMO/db" >/dev/null || true
    rm -rf "$RUN"
    say "stopped everything it had started"
    exit "$rc"
}
trap cleanup EXIT
# A signal ends the wait below at once; the cleanup runs on the way out.
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Without a desktop session there is no password store: bring a private session
# bus and a keyring on it.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    . "$ROOT/scripts/lib/session_bus.sh"
    start_session_bus "$RUN" || exit 1
    PIDS+=("$SESSION_BUS_PID")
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

bash "$ROOT/scripts/testdb.sh" stop "$DEMO/db" >/dev/null || true
rm -rf "$DEMO/db"
bash "$ROOT/scripts/testdb.sh" start "$DEMO/db" --seed demo >/dev/null
set -a; . "$DEMO/db/env"; set +a

python3 "$ROOT/tests/fixtures/login_service.py" --user "$DEMO_USER" --password "$DEMO_PASSWORD" \
    --port-file "$RUN/web.port" >"$RUN/login_service.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 50); do [ -s "$RUN/web.port" ] && break; sleep 0.1; done
[ -s "$RUN/web.port" ] || { say "the login stand-in did not start:" >&2; cat "$RUN/login_service.log" >&2; exit 1; }
WEB="http://127.0.0.1:$(cat "$RUN/web.port")"

# FERRIK_DEMO_DELAY_MS=15 puts a relay in front of the database that delays
# every chunk 15 ms each way: a server about 30 ms away, as players meet it.
DB_PORT=$FERRIK_TEST_DB_PORT
RELAY_PID=
if [ -n "${FERRIK_DEMO_DELAY_MS:-}" ]; then
    python3 "$ROOT/tests/fixtures/delay_relay.py" --target-port "$FERRIK_TEST_DB_PORT" \
        --delay-ms "$FERRIK_DEMO_DELAY_MS" --port-file "$RUN/relay.port" --control-port-file "$RUN/relay.control" \
        --max-seconds 86400 &
    RELAY_PID=$!
    PIDS+=("$RELAY_PID")
    for _ in $(seq 50); do [ -s "$RUN/relay.port" ] && [ -s "$RUN/relay.control" ] && break; sleep 0.1; done
    DB_PORT=$(cat "$RUN/relay.port")
    CONTROL_PORT=$(cat "$RUN/relay.control")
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
VIRTUAL=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    VIRTUAL=1
    # Xvfb picks a free display itself and writes its number to the pipe.
    mkfifo "$RUN/xvfb.fifo"
    Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$RUN/xvfb.fifo" >"$RUN/xvfb.log" 2>&1 &
    PIDS+=($!)
    read -r -t 30 display <"$RUN/xvfb.fifo" || { say "Xvfb did not start; see $RUN/xvfb.log" >&2; exit 1; }
    export DISPLAY=":$display"
fi

if [ -n "${FERRIK_DEMO_VERBOSE:-}" ]; then
    # The web engine's report of its graphics set-up, which the program keeps quiet.
    export QT_LOGGING_RULES="qt.webenginecontext.info=true${QT_LOGGING_RULES:+;$QT_LOGGING_RULES}"
else
    # The engine's own log below fatal: its complaints when the demo ends it are no news.
    export QTWEBENGINE_CHROMIUM_FLAGS="--log-level=3${QTWEBENGINE_CHROMIUM_FLAGS:+ $QTWEBENGINE_CHROMIUM_FLAGS}"
fi

start_program() {
    "$DEMO/ferrik" &
    PROGRAM_PID=$!
}
window_of_program() {
    xdotool search --all --onlyvisible --pid "$PROGRAM_PID" --name "$1" 2>/dev/null | head -1
}
# Waits up to $2 tenths of a second for a visible window of the program named like $1.
wait_for_window() {
    local i
    for ((i = 0; i < $2; i++)); do
        [ -n "$(window_of_program "$1")" ] && return 0
        kill -0 "$PROGRAM_PID" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
# The program's exit status, whatever it is, without ending this script.
wait_program() {
    local rc=0
    wait "$PROGRAM_PID" || rc=$?
    PROGRAM_PID=
    return "$rc"
}

# The first start of an installation installs the banner font, says so in a
# box and ends. On a desktop the user answers it; on the private display nobody
# could see it, so the demo answers it.
if [ ! -e "$DEMO/FONTS/installed.txt" ]; then
    say "first start of this installation: Ferrik installs its banner font, says"
    say "  \"Zainstalowano czcionki - uruchom program ponownie.\" and ends; the demo then starts it again"
    start_program
    if [ "$VIRTUAL" = 1 ]; then
        if wait_for_window '^Ferrik$' 600; then
            xdotool windowfocus --sync "$(window_of_program '^Ferrik$')" key Return
            say "answered that box on the virtual display"
        elif kill -0 "$PROGRAM_PID" 2>/dev/null; then
            # Never leave it waiting on a box nobody sees: end it, and mark the
            # installation as one that has had its first start.
            kill "$PROGRAM_PID" 2>/dev/null || true
            printf '1\r\n' >"$DEMO/FONTS/installed.txt"
            say "the box did not show within a minute; marked the installation as started once instead"
        fi
    fi
    wait_program || true
    [ -e "$DEMO/FONTS/installed.txt" ] || { say "the first start did not end as expected" >&2; exit 1; }
fi

start_program
if [ "$VIRTUAL" = 1 ] && ! wait_for_window '^Ferrik - ' 600; then
    say "the window did not come up" >&2
    exit 1
fi

say "Ferrik is running (PID $PROGRAM_PID)"
say "  log in on page SETTS: user '$DEMO_USER', password '$DEMO_PASSWORD', then press '>'"
say "  the chat (page CHAT) and the trains list (page ZADod) come from the login stand-in at $WEB"
say "  database: 127.0.0.1:$DB_PORT"
if [ -n "$RELAY_PID" ]; then
    say "  the database answers through a relay that adds $FERRIK_DEMO_DELAY_MS ms each way;"
    say "  its control port takes faults of a real line, e.g. a home router that forgets the open links:"
    say "    bash -c 'exec 3<>/dev/tcp/127.0.0.1/$CONTROL_PORT; echo forget >&3; head -n1 <&3'"
    say "  (or 'silent' for a dead router, 'flow' to end it, 'reset', 'hold 3000' for three seconds of nothing)"
fi
# A capture of the display once the window has drawn: mapped, and the capture
# no longer all black (the first frames come after the window is mapped).
# Gives up after about 10 s, keeping the last capture.
take_screenshot() {
    local i window
    for ((i = 0; i < 100; i++)); do
        window=$(window_of_program '^Ferrik - ')
        # --onlyvisible: mapped; the window's own pixels tell whether it drew.
        if [ -n "$window" ] && import -display "$DISPLAY" -window "$window" "$RUN/window.png" 2>/dev/null \
                && [ "$(convert "$RUN/window.png" -format '%[fx:maxima>0]' info: 2>/dev/null)" = 1 ]; then
            import -display "$DISPLAY" -window root "$DEMO/screenshot.png" 2>/dev/null
            return 0
        fi
        kill -0 "$PROGRAM_PID" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
if [ "$VIRTUAL" = 1 ]; then
    take_screenshot || say "  (the window had not drawn within 10 s: the screenshot may be black)"
    say "no desktop here: the window runs on the private virtual display $DISPLAY"
    say "  once it had drawn: $DEMO/screenshot.png"
    say "  a fresh look:  import -display $DISPLAY -window root /tmp/ferrik.png"
    say "  type and click there with xdotool, e.g. DISPLAY=$DISPLAY xdotool search --name '^Ferrik - '"
fi
say "stop: close the window, press Ctrl+C here, or 'kill $$'"
wait_program || true
