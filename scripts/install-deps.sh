#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need.
# Idempotent: asks apt only for what is missing, and updates its lists only then.
set -euo pipefail

PACKAGES=(
    g++ cmake make pkg-config git
    qt6-base-dev qt6-base-dev-tools libgl-dev qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev
    libmariadb-dev libcurl4-openssl-dev
    qtkeychain-qt6-dev libsecret-1-0
    qcoro-qt6-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    mariadb-server-core mariadb-client-core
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
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
