#!/usr/bin/env bash
# Runs one benchmark of bench/ against a throwaway MariaDB server that it starts
# for the run and stops again (by PID, also on failure or Ctrl+C).
#
#   scripts/bench.sh picker_bench [benchmark options]
#   FERRIK_BENCH_DELAY_MS=15 scripts/bench.sh picker_bench    (through the delaying relay)
#   scripts/bench.sh window_stall [DELAY_MS]
#   scripts/bench.sh presence_bench
#   scripts/bench.sh add_bench                 (20 adders at once; see README for the cluster)
#   scripts/bench.sh load_bench [--players N] [--clients N] [--seconds N] [--stations N,N]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/jobs.sh
. "$ROOT/scripts/lib/jobs.sh"
BUILD=${FERRIK_BUILD_DIR:-$ROOT/build}
[ $# -ge 1 ] || { sed -n '2,9s/^# \{0,1\}//p' "$0" >&2; exit 2; }
NAME=$1; shift

bash "$ROOT/scripts/install-deps.sh"
# shellcheck disable=SC2086
cmake -S "$ROOT" --preset linux -B "$BUILD" ${FERRIK_CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD" -j"$(ferrik_jobs)" --target "$NAME"

RUN=$(mktemp -d /tmp/ferrik-bench.XXXXXX)
cleanup() {
    local rc=$?
    trap - EXIT INT TERM
    bash "$ROOT/scripts/testdb.sh" stop "$RUN/db" >/dev/null || true
    rm -rf "$RUN"
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

bash "$ROOT/scripts/testdb.sh" start "$RUN/db" >/dev/null
set -a; . "$RUN/db/env"; set +a
export TMPDIR="$RUN"
"$BUILD/bench/$NAME" "$@"
