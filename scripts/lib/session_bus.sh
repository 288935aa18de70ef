# Sourced: starts a private D-Bus session bus and points DBUS_SESSION_BUS_ADDRESS
# at it. Sets SESSION_BUS_PID; the caller stops it by that PID. The daemon's own
# lines (it cannot raise its file limit unless run as a system service) go to
# RUNDIR/dbus.log, not to the terminal.
start_session_bus() {
    local rundir=$1 _
    rm -f "$rundir/bus.address"
    dbus-daemon --session --nofork --nopidfile --print-address=3 \
        3>"$rundir/bus.address" >"$rundir/dbus.log" 2>&1 &
    SESSION_BUS_PID=$!
    for _ in $(seq 100); do
        [ -s "$rundir/bus.address" ] && break
        kill -0 "$SESSION_BUS_PID" 2>/dev/null || break
        sleep 0.05
    done
    if [ ! -s "$rundir/bus.address" ]; then
        echo "the session bus did not start; see $rundir/dbus.log" >&2
        return 1
    fi
    DBUS_SESSION_BUS_ADDRESS=$(head -1 "$rundir/bus.address")
    export DBUS_SESSION_BUS_ADDRESS
}
