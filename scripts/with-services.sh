#!/usr/bin/env bash
# Runs a command with the session services the tests need:
#  - a private D-Bus session with gnome-keyring's Secret Service, unlocked with a
#    throwaway password (the keyring lives under XDG_DATA_HOME);
#  - the local stand-in of the login web service, over http and https (a
#    throwaway certificate for 127.0.0.1).
# The command sees:
#   FERRIK_TEST_WEB            http://127.0.0.1:PORT
#   FERRIK_TEST_WEB_TLS        https://127.0.0.1:PORT (certificate in FERRIK_TEST_CA_FILE)
#   FERRIK_TEST_WEB_USER, FERRIK_TEST_WEB_PASSWORD   the one login the stand-in accepts
#   FERRIK_TEST_KEYRING_PID    the keyring daemon
#   FERRIK_TEST_WEB_LOG        the stand-in's log of page requests (chat, trains)
#   FERRIK_TEST_DISPLAY        a virtual X display (Xvfb) for the browser tests; DISPLAY itself
#                              stays unset, so a keyring prompt can never wait for a person
# Every service is stopped by PID, also on failure; the exit code is the command's.
# Usage: scripts/with-services.sh RUNDIR -- command [args...]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)

RUNDIR=$1; shift
[ "${1:-}" = "--" ] && shift
mkdir -p "$RUNDIR"
RUNDIR=$(cd "$RUNDIR" && pwd)
# Nothing of a run lands in the home folder, also when the caller did not see to it.
for var in XDG_RUNTIME_DIR XDG_DATA_HOME XDG_CACHE_HOME; do
    if [ -z "${!var:-}" ]; then
        export "$var=$RUNDIR/${var,,}"
    fi
done
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
# Without a display a keyring prompt fails instead of waiting for ever.
unset DISPLAY WAYLAND_DISPLAY

KEYRING_PID=
SERVICE_PID=
XVFB_PID=
SESSION_BUS_PID=
stop() {
    local pid
    for pid in "$SERVICE_PID" "$KEYRING_PID" "$XVFB_PID" "$SESSION_BUS_PID"; do
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            kill -CONT "$pid" 2>/dev/null || true   # a paused daemon would never see the TERM
            wait "$pid" 2>/dev/null || true
        fi
    done
    rm -f "$RUNDIR/login_service.pid" "$RUNDIR/keyring.pid" "$RUNDIR/xvfb.pid"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

die() { echo "with-services: $*" >&2; exit 1; }

# --- Session bus and Secret Service -----------------------------------------
# A private bus: the tests never reach the desktop's keyring.
. "$ROOT/scripts/lib/session_bus.sh"
start_session_bus "$RUNDIR" || die "no session bus"
. "$ROOT/scripts/lib/keyring.sh"
start_keyring "$RUNDIR" || die "no Secret Service"
export FERRIK_TEST_KEYRING_PID=$KEYRING_PID   # a test pauses it to see the store's time-out

# --- Login stand-in -----------------------------------------------------------
export FERRIK_TEST_WEB_USER='Świstak'
export FERRIK_TEST_WEB_PASSWORD='Łódź hasło&1=2'
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=127.0.0.1' \
    -addext 'subjectAltName=IP:127.0.0.1' \
    -keyout "$RUNDIR/login_service.key" -out "$RUNDIR/login_service.crt" 2>/dev/null \
    || die "could not make the test certificate"
rm -f "$RUNDIR/login_service.port" "$RUNDIR/login_service.tls-port"
python3 "$ROOT/tests/fixtures/login_service.py" \
    --user "$FERRIK_TEST_WEB_USER" --password "$FERRIK_TEST_WEB_PASSWORD" \
    --port-file "$RUNDIR/login_service.port" \
    --tls-cert "$RUNDIR/login_service.crt" --tls-key "$RUNDIR/login_service.key" \
    --tls-port-file "$RUNDIR/login_service.tls-port" \
    --request-log "$RUNDIR/login_service.requests" \
    >"$RUNDIR/login_service.log" 2>&1 &
SERVICE_PID=$!
echo "$SERVICE_PID" >"$RUNDIR/login_service.pid"
for _ in $(seq 100); do
    [ -s "$RUNDIR/login_service.port" ] && [ -s "$RUNDIR/login_service.tls-port" ] && break
    kill -0 "$SERVICE_PID" 2>/dev/null || die "the login stand-in ended; see $RUNDIR/login_service.log"
    sleep 0.1
done
[ -s "$RUNDIR/login_service.tls-port" ] || die "the login stand-in did not start"
export FERRIK_TEST_WEB="http://127.0.0.1:$(cat "$RUNDIR/login_service.port")"
export FERRIK_TEST_WEB_TLS="https://127.0.0.1:$(cat "$RUNDIR/login_service.tls-port")"
export FERRIK_TEST_CA_FILE="$RUNDIR/login_service.crt"
export FERRIK_TEST_WEB_LOG="$RUNDIR/login_service.requests"

# --- Virtual display ----------------------------------------------------------
# Xvfb picks a free display itself and writes its number to the pipe.
mkfifo "$RUNDIR/xvfb.fifo"
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$RUNDIR/xvfb.fifo" >"$RUNDIR/xvfb.log" 2>&1 &
XVFB_PID=$!
echo "$XVFB_PID" >"$RUNDIR/xvfb.pid"
read -r -t 30 display <"$RUNDIR/xvfb.fifo" || die "Xvfb did not start; see $RUNDIR/xvfb.log"
rm -f "$RUNDIR/xvfb.fifo"
export FERRIK_TEST_DISPLAY=":$display"
# A proxy from the environment must not stand between the tests and 127.0.0.1.
export no_proxy="127.0.0.1,localhost${no_proxy:+,$no_proxy}" NO_PROXY="127.0.0.1,localhost${NO_PROXY:+,$NO_PROXY}"

set +e
"$@"
rc=$?
set -e
exit $rc
