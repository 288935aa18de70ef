#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts the services the
# tests need, runs every test, and stops every service it started.
# Extra arguments go to ctest (e.g. -R '^db\.' to run one group).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/jobs.sh
. "$ROOT/scripts/lib/jobs.sh"

# FERRIK_PRESET picks the configure preset (CMakePresets.json): linux (the
# default), asan, tsan; its build folder unless FERRIK_BUILD_DIR says another.
PRESET=${FERRIK_PRESET:-linux}
case $PRESET in
    linux) PRESET_DIR=build ;;
    asan | tsan) PRESET_DIR=build-$PRESET ;;
    *) echo "test.sh: unknown preset $PRESET (linux, asan, tsan)" >&2; exit 2 ;;
esac
BUILD=${FERRIK_BUILD_DIR:-$ROOT/$PRESET_DIR}

# Only the unit tests selected (-R '^unit\.', the group's pattern): their
# program alone is built and no service is started.
UNIT_ONLY=
if [ $# -eq 2 ] && [ "$1" = -R ] && [[ $2 == '^unit\.'* ]]; then
    UNIT_ONLY=1
    : "${FERRIK_BUILD_TARGETS:=unit_tests}"
fi

bash "$ROOT/scripts/install-deps.sh"

# FERRIK_CMAKE_ARGS adds configure options, e.g. -DCMAKE_CXX_COMPILER_LAUNCHER=ccache.
# shellcheck disable=SC2086
cmake -S "$ROOT" --preset "$PRESET" -B "$BUILD" ${FERRIK_CMAKE_ARGS:-} >/dev/null
# FERRIK_BUILD_TARGETS builds only the named targets (e.g. "db_tests gui_tests"
# for the ThreadSanitizer run); unset, everything is built.
# shellcheck disable=SC2086
cmake --build "$BUILD" -j"$(ferrik_jobs)" ${FERRIK_BUILD_TARGETS:+--target $FERRIK_BUILD_TARGETS}

RUN=$(mktemp -d /tmp/ferrik-test.XXXXXX)
CLUSTER_STARTER=
cleanup() {
    local rc=$?
    # A starter still at work stops the nodes it started; stop then catches the rest.
    if [ -n "$CLUSTER_STARTER" ] && kill -0 "$CLUSTER_STARTER" 2>/dev/null; then
        kill -TERM "$CLUSTER_STARTER" 2>/dev/null || true
        wait "$CLUSTER_STARTER" 2>/dev/null || true
    fi
    bash "$ROOT/scripts/testcluster.sh" stop "$RUN/cluster" || true
    bash "$ROOT/scripts/testdb.sh" stop "$RUN/db" || true
    rm -rf "$RUN"
    exit $rc
}
trap cleanup EXIT INT TERM

# Nothing of a test run lands in the home folder.
export XDG_RUNTIME_DIR="$RUN/xdg-runtime" XDG_DATA_HOME="$RUN/xdg-data" \
       XDG_CACHE_HOME="$RUN/xdg-cache" XDG_CONFIG_HOME="$RUN/xdg-config" HOME="$RUN/home"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$HOME"
# Temporary files of the tests (and of what they start) go with the run too.
export TMPDIR="$RUN/tmp"
mkdir -p "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
# Sanitizer builds: the web engine's own library frees with a mismatched size
# and keeps allocations for the life of the process; neither is our code.
export ASAN_OPTIONS="new_delete_type_mismatch=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizer/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# The tests start helper programs (the database client, the relay) from a process with threads.
export TSAN_OPTIONS="suppressions=$ROOT/tests/sanitizer/tsan.supp:die_after_fork=0${TSAN_OPTIONS:+:$TSAN_OPTIONS}"

if [ -n "$UNIT_ONLY" ]; then
    ctest --test-dir "$BUILD" --output-on-failure --timeout 300 "$@"
    exit
fi

# The two-node Galera cluster of the cluster test comes up (node 2 joins in
# about 10 s) while the other tests run; that test waits for it. Only when
# some selected test can need it: ctest -N lists what the arguments select.
if ctest --test-dir "$BUILD" -N "$@" 2>/dev/null | grep -E 'db\.([A-Za-z]+/)?Cluster[A-Za-z]*Test\.' >/dev/null; then
    mkdir -p "$RUN/cluster"
    bash "$ROOT/scripts/testcluster.sh" start "$RUN/cluster" >"$RUN/cluster.log" 2>&1 </dev/null &
    CLUSTER_STARTER=$!
    export FERRIK_TEST_CLUSTER_DIR="$RUN/cluster" FERRIK_TEST_CLUSTER_STARTER_PID=$CLUSTER_STARTER
fi

bash "$ROOT/scripts/testdb.sh" start "$RUN/db"
set -a; . "$RUN/db/env"; set +a

bash "$ROOT/scripts/with-services.sh" "$RUN/services" -- \
    ctest --test-dir "$BUILD" --output-on-failure --timeout 300 "$@"
