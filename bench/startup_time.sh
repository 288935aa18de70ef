#!/usr/bin/env bash
# Time to a shown window with and without the browser views, and to the trains
# page loaded, on a private virtual display. Prints the median of N runs each.
# Usage: bench/startup_time.sh [N] [TRAINS_PAGE_ADDRESS]   (after building startup_time)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${FERRIK_BUILD_DIR:-$ROOT/build}/bench/startup_time
N=${1:-7}
TRAINS=${2:-about:blank}
[ -x "$BIN" ] || { echo "build it first: cmake --build build --target startup_time" >&2; exit 1; }

RUN=$(mktemp -d /tmp/ferrik-startup.XXXXXX)
XVFB_PID=
cleanup() {
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null || true
    rm -rf "$RUN"
}
trap cleanup EXIT INT TERM

mkfifo "$RUN/xvfb.fifo"
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$RUN/xvfb.fifo" >"$RUN/xvfb.log" 2>&1 &
XVFB_PID=$!
read -r -t 30 display <"$RUN/xvfb.fifo"
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$RUN/runtime" XDG_DATA_HOME="$RUN/data" XDG_CACHE_HOME="$RUN/cache"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
measure() {
    local i
    for i in $(seq "$N"); do
        "$BIN" "$@" 2>/dev/null | tail -1
    done >"$RUN/out"
    echo "$(grep -o 'shown_ms=[0-9-]*' "$RUN/out" | cut -d= -f2 | median) $(grep -o 'loaded_ms=[0-9-]*' "$RUN/out" | cut -d= -f2 | median)"
}

read -r without _ < <(measure --no-views)
read -r with loaded < <(measure "$TRAINS")
echo "runs: $N each, trains page: $TRAINS"
echo "window shown, without the browser views: ${without} ms"
echo "window shown, with the browser views:    ${with} ms"
echo "trains page loaded (with the views):     ${loaded} ms"
