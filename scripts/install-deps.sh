#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need.
# Idempotent: asks apt only for what is missing, and updates its lists only then.
set -euo pipefail

PACKAGES=(
    g++ cmake make pkg-config git
    qt6-base-dev qt6-base-dev-tools libgl-dev qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev
    qt6-translations-l10n
    libmariadb-dev libcurl4-openssl-dev
    qtkeychain-qt6-dev libsecret-1-0
    qcoro-qt6-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    mariadb-server-core mariadb-client-core
    # The two-node cluster of the tests: the replication library and the state
    # transfer's script (wsrep_sst_rsync comes with mariadb-server, see below).
    galera-4 mariadb-server rsync
    gnome-keyring dbus libsecret-tools
    xvfb xauth xdotool xclip imagemagick x11-utils
    python3 fonts-dejavu-core fonts-dejavu-extra fonts-liberation2 ca-certificates openssl
    libglib2.0-bin
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
else
    SUDO=
fi
echo "install-deps: installing ${missing[*]}" >&2

# mariadb-server's install script starts the system's own server. The tests
# start their own servers and need none: a temporary policy-rc.d refuses every
# service start during the install (101: action forbidden), and is removed
# after, unless it was there before.
POLICY=/usr/sbin/policy-rc.d
ours_policy=
if [ ! -e "$POLICY" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$POLICY" >/dev/null
    $SUDO chmod 755 "$POLICY"
    ours_policy=1
fi
remove_policy() {
    if [ -n "$ours_policy" ]; then
        $SUDO rm -f "$POLICY"
    fi
}
trap remove_policy EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

had_server=
if dpkg-query -W -f='${Status}' mariadb-server 2>/dev/null | grep -q 'install ok installed'; then
    had_server=1
fi

# Another install may hold dpkg's lock for a while: wait for it rather than fail.
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=300 "${missing[@]}" >/dev/null

if [ -z "$had_server" ] && dpkg-query -W -f='${Status}' mariadb-server 2>/dev/null | grep -q 'install ok installed'; then
    # Nor at the next boot; and should a server have started anyway, stop it by its PID.
    if [ -d /run/systemd/system ]; then
        $SUDO systemctl disable --now mariadb.service >/dev/null 2>&1 || true
    fi
    pid=$(cat /run/mysqld/mysqld.pid 2>/dev/null || true)
    if [ -n "$pid" ] && grep -qa mariadbd "/proc/$pid/cmdline" 2>/dev/null; then
        $SUDO kill -TERM "$pid" 2>/dev/null || true
    fi
fi
