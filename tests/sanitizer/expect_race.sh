#!/usr/bin/env bash
# Runs a program that races on purpose and passes only if ThreadSanitizer, with
# the project's suppressions (TSAN_OPTIONS from scripts/test.sh), reports it.
# Usage: expect_race.sh PROGRAM
set -uo pipefail
out=$("$1" 2>&1)
rc=$?
if [ "$rc" -ne 66 ] || ! grep -q 'WARNING: ThreadSanitizer: data race' <<<"$out"; then
    echo "expected a data race report (exit code 66), got exit code $rc:" >&2
    printf '%s\n' "$out" >&2
    exit 1
fi
