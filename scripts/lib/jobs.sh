# Parallel build jobs: one per core, as far as memory allows (about 1.5 GiB
# per compiler of the web engine's headers); FERRIK_JOBS overrides.
ferrik_jobs() {
    if [ -n "${FERRIK_JOBS:-}" ]; then
        echo "$FERRIK_JOBS"
        return
    fi
    local cores mem_kib by_memory
    cores=$(nproc 2>/dev/null || echo 2)
    mem_kib=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || echo 0)
    by_memory=$((mem_kib / 1572864))
    [ "$by_memory" -lt 1 ] && by_memory=1
    [ "$cores" -gt "$by_memory" ] && cores=$by_memory
    echo "$cores"
}
