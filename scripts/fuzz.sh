#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan and UBSan) in a build folder of
# their own and runs each one for SECONDS (default 60) from its seed corpus in
# tests/fuzz/corpus/. Prints executions and findings per target; exits non-zero
# when a target crashed, broke a property or hit undefined behaviour. The input
# that did it is kept in BUILD/findings/TARGET/.
#
#   scripts/fuzz.sh [SECONDS]
#   FERRIK_FUZZ_BUILD_DIR (default build-fuzz), FERRIK_CMAKE_ARGS: extra configure options
#   FERRIK_FUZZ_TARGETS: names to run (default: every target built)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/jobs.sh
. "$ROOT/scripts/lib/jobs.sh"
SECONDS_EACH=${1:-60}
BUILD=${FERRIK_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}

bash "$ROOT/scripts/install-deps.sh"
# clang and its fuzzer runtime (not pulled in by clang without recommends).
if ! command -v clang++ >/dev/null 2>&1 \
        || ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
    SUDO=; [ "$(id -u)" -ne 0 ] && SUDO=sudo
    echo "fuzz: installing clang and libclang-rt-14-dev" >&2
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev >/dev/null
fi

# shellcheck disable=SC2086
cmake -S "$ROOT" --preset fuzz -B "$BUILD" ${FERRIK_CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD" -j"$(ferrik_jobs)" --target fuzzers

WORK=$(mktemp -d /tmp/ferrik-fuzz.XXXXXX)
trap 'rm -rf "$WORK"' EXIT INT TERM

targets=${FERRIK_FUZZ_TARGETS:-$(find "$BUILD/tests/fuzz" -maxdepth 1 -type f -executable -name 'fuzz_*' -printf '%f\n' | sort)}
[ -n "$targets" ] || { echo "fuzz: no targets built" >&2; exit 1; }

failed=0
printf '%-24s %12s %10s  %s\n' target executions 'exec/s' result
for t in $targets; do
    exe=$BUILD/tests/fuzz/$t
    seeds=$ROOT/tests/fuzz/corpus/$t
    findings=$BUILD/findings/$t
    mkdir -p "$WORK/$t" "$findings"
    # New inputs go to the first folder (temporary); the seeds are only read.
    set +e
    "$exe" -max_total_time="$SECONDS_EACH" -print_final_stats=1 -max_len=4096 -timeout=10 \
        -rss_limit_mb=2048 -artifact_prefix="$findings/" "$WORK/$t" "$seeds" >"$WORK/$t.log" 2>&1
    rc=$?
    set -e
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$WORK/$t.log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$WORK/$t.log" | tail -1)
    if [ "$rc" -eq 0 ]; then
        result=ok
    else
        result="FINDING (exit $rc) in $findings"
        failed=1
        cp "$WORK/$t.log" "$findings/log.txt"
    fi
    printf '%-24s %12s %10s  %s\n' "$t" "${execs:-?}" "${rate:-?}" "$result"
    if [ "$rc" -ne 0 ]; then
        grep -E 'property failed|ERROR: AddressSanitizer|runtime error|ERROR: libFuzzer|SUMMARY' "$WORK/$t.log" | head -5 | sed 's/^/    /'
    fi
done
exit $failed
