# Sourced: starts gnome-keyring's Secret Service on the current session bus,
# unlocked with a throwaway password, and waits until it answers.
# Sets KEYRING_PID. The keyring's files live under XDG_DATA_HOME.
start_keyring() {
    local rundir=$1
    printf %s throwaway-keyring-pw \
        | gnome-keyring-daemon --foreground --unlock --components=secrets \
            >"$rundir/keyring.log" 2>&1 &
    KEYRING_PID=$!
    echo "$KEYRING_PID" >"$rundir/keyring.pid"
    # Wait for the bus name: a call before it would let D-Bus activation start a
    # second, locked daemon.
    local _
    for _ in $(seq 100); do
        if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
                org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null \
                | grep -q 'boolean true'; then
            return 0
        fi
        kill -0 "$KEYRING_PID" 2>/dev/null || { echo "gnome-keyring-daemon ended; see $rundir/keyring.log" >&2; return 1; }
        sleep 0.1
    done
    echo "the Secret Service did not come up" >&2
    return 1
}
