#!/usr/bin/env bash
# The window as the window system receives it: the built program started from a
# throwaway installation on a virtual display. Checks its title, read back with
# xprop, or (with "once") that the window is made once: the browser views come
# after the first frame, and the window must not be destroyed and made anew for them.
# Usage: window_title_test.sh PROGRAM [once]
set -euo pipefail
PROGRAM=$1
MODE=${2:-title}
EXPECTED='Ferrik - ZADod'

for tool in Xvfb xdotool xprop; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 1; }
done

T=$(mktemp -d /tmp/ferrik-title.XXXXXX)
PIDS=()
cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$T"
}
trap cleanup EXIT

# An installation after its first start, with a typed password: no font flow and
# no password store, so the window opens without a message box in front of it.
mkdir -p "$T/app/data" "$T/app/FONTS" "$T/xdg"
chmod 700 "$T/xdg"
cp "$PROGRAM" "$T/app/ferrik"
printf '0\r\n' > "$T/app/data/runcounter.txt"
printf 'gracz:haslo:0\r\n' > "$T/app/data/config.txt"
printf '1\r\n' > "$T/app/FONTS/installed.txt"
printf '[database]\nHost=127.0.0.1\nPort=1\n[web]\nWebBaseAddress=http://127.0.0.1:1\nTrainsPageAddress=about:blank\n' > "$T/app/ferrik.ini"

Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$T/display" 2>"$T/xvfb.log" &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$T/display" ] && break; sleep 0.1; done
[ -s "$T/display" ] || { echo "Xvfb did not start" >&2; cat "$T/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(cat "$T/display")"

QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$T/xdg" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/ferrik-no-bus \
    QTWEBENGINE_DISABLE_SANDBOX=1 "$T/app/ferrik" >"$T/ferrik.log" 2>&1 &
PROGRAM_PID=$!
PIDS+=($PROGRAM_PID)

# Ends the program the way the desktop does, then fails on anything a sanitizer
# build of it reported on the way (leak reports aside: the GL driver and the web
# engine keep allocations for the life of the process).
finish() {
    local status=$1
    kill -TERM "$PROGRAM_PID" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$PROGRAM_PID" 2>/dev/null || break; sleep 0.1; done
    if grep -qE 'WARNING: ThreadSanitizer|ERROR: AddressSanitizer|runtime error:' "$T/ferrik.log"; then
        echo "the program reported on the way:" >&2
        cat "$T/ferrik.log" >&2
        status=1
    fi
    exit "$status"
}

WID=
for _ in $(seq 300); do
    WID=$(xdotool search --onlyvisible --name 'Ferrik' 2>/dev/null | head -1 || true)
    [ -n "$WID" ] && break
    sleep 0.1
done
[ -n "$WID" ] || { echo "no window appeared" >&2; cat "$T/ferrik.log" >&2; exit 1; }

if [ "$MODE" = once ]; then
    # Every window of the program seen over the next seconds, while the views
    # get their browsers and the trains page loads.
    SEEN=$WID
    for _ in $(seq 100); do
        for id in $(xdotool search --onlyvisible --name 'Ferrik' 2>/dev/null || true); do
            case " $SEEN " in *" $id "*) ;; *) SEEN="$SEEN $id" ;; esac
        done
        sleep 0.05
    done
    xdotool search --onlyvisible --name 'Ferrik' 2>/dev/null | grep -qx "$WID" \
        || { echo "the first window ($WID) is gone; windows seen: $SEEN" >&2; finish 1; }
    [ "$SEEN" = "$WID" ] || { echo "the window was made again; windows seen: $SEEN" >&2; finish 1; }
    finish 0
fi

status=0
for prop in _NET_WM_NAME WM_NAME; do
    line=$(xprop -id "$WID" "$prop")
    title=${line#*= \"}
    title=${title%\"}
    if [ "$title" != "$EXPECTED" ]; then
        echo "$prop: expected \"$EXPECTED\", the window system has \"$title\"" >&2
        status=1
    fi
done
finish $status
