#!/usr/bin/env bash
# What a player downloads: packs the archive with cpack, unpacks it into a
# folder whose name holds a space, and starts the program from there, from
# another working folder, on a private virtual display, against the test
# database and login stand-in:
#   1. the first start installs the banner font, says so, and ends after OK;
#   2. the second start logs in (autologin), records its usage row, shows its
#      window, and writes nothing outside its folder but the password store;
#   3. the desktop entry written by install-desktop-entry.sh starts it too.
# Needs the services of scripts/test.sh (FERRIK_TEST_DB_*, FERRIK_TEST_WEB*).
# Usage: archive_test.sh BUILD_DIR VERSION
set -Eeuo pipefail
# A step that fails without a word of its own still says which it was.
trap 'echo "archive_test: line $LINENO: \"$BASH_COMMAND\" failed" >&2' ERR
BUILD=$1
VERSION=$2
NAME=ferrik-$VERSION-linux-x86_64

for var in FERRIK_TEST_DB_SOCKET FERRIK_TEST_DB_PORT FERRIK_TEST_DB_USER FERRIK_TEST_DB_PASSWORD \
           FERRIK_TEST_DB_FORUM FERRIK_TEST_WEB FERRIK_TEST_WEB_USER FERRIK_TEST_WEB_PASSWORD \
           HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_CONFIG_HOME; do
    [ -n "${!var:-}" ] || { echo "archive_test: $var is not set; run it through scripts/test.sh" >&2; exit 1; }
done

WORK=$(mktemp -d /tmp/ferrik-package.XXXXXX)
DB=ferrik_pkg_$$
XVFB_PID=
PROGRAM_PID=
root_sql() { mariadb --no-defaults --socket="$FERRIK_TEST_DB_SOCKET" -uroot -N -B "$@"; }
cleanup() {
    local rc=$?
    for pid in "$PROGRAM_PID" "$XVFB_PID"; do
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    root_sql -e "DROP DATABASE IF EXISTS $DB" 2>/dev/null || true
    rm -rf "$WORK"
    exit $rc
}
trap cleanup EXIT

fail() { echo "archive_test: $*" >&2; exit 1; }
# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
    local n=$1; shift
    for _ in $(seq "$n"); do "$@" && return 0; sleep 0.1; done
    return 1
}

# --- The archive ---------------------------------------------------------------
cpack --config "$BUILD/CPackConfig.cmake" -G TGZ -B "$WORK/out" >"$WORK/cpack.log" 2>&1 \
    || { cat "$WORK/cpack.log" >&2; fail "cpack failed"; }
ARCHIVE=$WORK/out/$NAME.tar.gz
[ -f "$ARCHIVE" ] || fail "no $NAME.tar.gz; cpack made: $(ls "$WORK/out")"

# One folder named like the archive, holding the installation and nothing of the build.
expected="$NAME/FONTS/
$NAME/README.txt
$NAME/data/
$NAME/data/config.txt
$NAME/data/runcounter.txt
$NAME/ferrik
$NAME/ferrik.ini
$NAME/install-desktop-entry.sh
$NAME/share/
$NAME/share/applications/
$NAME/share/applications/ferrik.desktop
$NAME/share/icons/
$NAME/share/icons/ferrik.png
$NAME/share/icons/ferrik.svg
$NAME/translations/
$NAME/translations/qtbase_pl.qm
$NAME/translations/qtwebengine_pl.qm"
listed=$(tar -tzf "$ARCHIVE" | sed 's|^\./||' | LC_ALL=C sort)
[ "$listed" = "$expected" ] || fail "the archive holds:
$listed
expected:
$expected"

APPS="$WORK/Moje gry"
mkdir -p "$APPS"
tar -xzf "$ARCHIVE" -C "$APPS"
APP="$APPS/$NAME"
for f in ferrik install-desktop-entry.sh; do
    [ -x "$APP/$f" ] || fail "$f is not executable"
done
grep -q "Ferrik $VERSION" "$APP/README.txt" || fail "README.txt does not name version $VERSION"

# --- Pointing the unpacked folder at the test services --------------------------
root_sql <<SQL
CREATE DATABASE $DB CHARACTER SET latin1;
USE $DB;
$(cat "$(dirname "$0")/../fixtures/catalogue_schema.sql")
GRANT INSERT ON \`$DB\`.tab_ferrik TO '$FERRIK_TEST_DB_USER'@'127.0.0.1';
SQL
cat >"$APP/ferrik.ini" <<INI
[database]
Host=127.0.0.1
Port=$FERRIK_TEST_DB_PORT
User=$FERRIK_TEST_DB_USER
Password=$FERRIK_TEST_DB_PASSWORD
ForumDatabase=$FERRIK_TEST_DB_FORUM
CatalogueDatabase=$DB

[web]
WebBaseAddress=$FERRIK_TEST_WEB
TrainsPageAddress=$FERRIK_TEST_WEB/trains/trains.html
ChatPageAddress=$FERRIK_TEST_WEB/chat/
INI
# Autologin with the password in the file, as a player may write it by hand.
printf '%s:%s:-1\r\n' "$FERRIK_TEST_WEB_USER" "$FERRIK_TEST_WEB_PASSWORD" \
    | iconv -f UTF-8 -t WINDOWS-1250 >"$APP/data/config.txt"

# --- A display of our own -------------------------------------------------------
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
XVFB_PID=$!
wait_for 100 test -s "$WORK/display" || fail "Xvfb did not start"
DISPLAY=":$(cat "$WORK/display")"
export DISPLAY
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
# The web engine's sandbox refuses to run as root.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1

# Files outside the folder: the per-user folders before the program ran.
# A file that goes while find walks (the keyring's or the web engine's temporary
# files) is not an error.
snapshot() {
    { find "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" 2>/dev/null || true; } | LC_ALL=C sort -u
}
before=$(snapshot)
CWD=$WORK/elsewhere
mkdir -p "$CWD"

start_program() {
    (cd "$CWD" && exec "$APP/ferrik") >"$WORK/program.log" 2>&1 &
    PROGRAM_PID=$!
}
window_of() { xdotool search --onlyvisible --pid "$PROGRAM_PID" --name "$1" 2>/dev/null | head -1; }
has_window() { [ -n "$(window_of "$1")" ]; }
usage_rows() { root_sql -e "SELECT runctr FROM $DB.tab_ferrik ORDER BY runctr" | tr '\n' ' '; }
# Gone, or a zombie nobody has reaped yet.
ended() { case "$(ps -o stat= -p "$1" 2>/dev/null)" in "" | Z*) return 0 ;; esac; return 1; }
counter_is() { [ "$(tr -d '\r' <"$APP/data/runcounter.txt")" = "$1" ]; }

# --- 1. First start: the font flow ----------------------------------------------
start_program
wait_for 300 has_window '^Ferrik$' \
    || { cat "$WORK/program.log" >&2; fail "the first start showed no message"; }
box=$(window_of '^Ferrik$')
timeout 20 xdotool windowfocus --sync "$box" key Return || fail "the message box took no key"
wait_for 100 ended "$PROGRAM_PID" || fail "the first start did not end after OK"
wait "$PROGRAM_PID" || fail "the first start ended with status $?"
PROGRAM_PID=
counter_is 1 || fail "run counter after the first start: $(cat "$APP/data/runcounter.txt")"
[ "$(cat "$APP/FONTS/installed.txt")" = $'1\r' ] || fail "no font marker beside the font"
# The rest of start-up still ran before the program ended: the autologin too.
[ "$(usage_rows)" = "00001 " ] || fail "usage rows after the first start: '$(usage_rows)'"

# --- 2. Second start: logged in, window shown, files kept inside the folder -----
start_program
wait_for 300 has_window '^Ferrik - ZADod' \
    || { cat "$WORK/program.log" >&2; fail "the second start showed no window"; }
# The autologin runs beside the window: its usage row follows shortly.
usage_rows_are() { [ "$(usage_rows)" = "$1" ]; }
wait_for 100 usage_rows_are "00001 00002 " \
    || { cat "$WORK/program.log" >&2; fail "usage rows after the second start: '$(usage_rows)'"; }
counter_is 2 || fail "run counter after the second start: $(cat "$APP/data/runcounter.txt")"
kill "$PROGRAM_PID"
wait_for 300 ended "$PROGRAM_PID" || fail "the program did not end on SIGTERM"
wait "$PROGRAM_PID" 2>/dev/null || true
PROGRAM_PID=

[ -z "$(ls -A "$CWD")" ] || fail "the program wrote into its working folder: $(ls -A "$CWD")"
# What may appear in the per-user folders: the password store's keyring, the web
# engine's profile and certificate store, and caches of the system's libraries.
allowed="^($XDG_DATA_HOME/keyrings|$XDG_DATA_HOME/[Ff]errik(/QtWebEngine.*)?|$XDG_CACHE_HOME/[Ff]errik(/QtWebEngine.*)?|$XDG_CACHE_HOME/(fontconfig|mesa_shader_cache|qtshadercache-[^/]*)|$HOME/\.pki)(/.*)?$"
new=$(LC_ALL=C comm -13 <(echo "$before") <(snapshot) | grep -Ev "$allowed" || true)
[ -z "$new" ] || fail "the program wrote outside its folder:
$new"

# --- 3. The desktop entry, for a user without root ------------------------------
ENTRY_DATA=$WORK/entry-data
XDG_DATA_HOME=$ENTRY_DATA "$APP/install-desktop-entry.sh" >/dev/null
ENTRY=$ENTRY_DATA/applications/ferrik.desktop
for f in "$ENTRY" "$ENTRY_DATA/icons/hicolor/256x256/apps/ferrik.png" "$ENTRY_DATA/icons/hicolor/scalable/apps/ferrik.svg"; do
    [ -f "$f" ] || fail "install-desktop-entry.sh did not write $f"
done
# GLib reads the entry as a menu does and starts what its Exec line names.
(cd "$CWD" && timeout 60 gio launch "$ENTRY") >"$WORK/launch.log" 2>&1 || { cat "$WORK/launch.log" >&2; fail "gio could not launch the entry"; }
wait_for 300 counter_is 3 || fail "the desktop entry did not start the program"
wait_for 300 bash -c "xdotool search --onlyvisible --name '^Ferrik - ZADod' >/dev/null 2>&1" \
    || fail "the program started from the menu showed no window"
PROGRAM_PID=$(xdotool search --onlyvisible --name '^Ferrik - ZADod' getwindowpid 2>/dev/null | head -1)
[ -n "$PROGRAM_PID" ] || fail "no process for the window started from the menu"
kill "$PROGRAM_PID"
# Not our child: wait until it is gone.
wait_for 100 ended "$PROGRAM_PID" || fail "the program started from the menu did not end"
PROGRAM_PID=

XDG_DATA_HOME=$ENTRY_DATA "$APP/install-desktop-entry.sh" --remove >/dev/null
[ ! -e "$ENTRY" ] || fail "--remove left the entry"
echo "archive_test: $NAME unpacked, started three times, files kept in its folder"
