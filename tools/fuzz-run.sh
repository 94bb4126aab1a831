#!/bin/sh
# Runs every built fuzz target for a fixed time and fails on any finding.
# Usage: tools/fuzz-run.sh BUILD_DIR SECONDS_PER_TARGET
# Each target starts from its committed seeds (fuzz/<name>_corpus) plus what
# earlier runs found (BUILD_DIR/corpus/<name>); a failing input is written to
# BUILD_DIR/artifacts/ and becomes a fixture under tests/fuzz_findings/<name>/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: tools/fuzz-run.sh BUILD_DIR SECONDS}" && pwd)
seconds=${2:?usage: tools/fuzz-run.sh BUILD_DIR SECONDS}
failed=0
summary=""
for name in transfer job unicode; do
    bin="$build/fuzz/fuzz_$name"
    [ -x "$bin" ] || continue
    work="$build/corpus/$name"
    art="$build/artifacts/$name-"
    log="$build/fuzz_$name.log"
    mkdir -p "$work" "$build/artifacts"
    echo "fuzz_$name: ${seconds}s"
    status=0
    "$bin" -max_total_time="$seconds" -max_len=4200 -timeout=10 -rss_limit_mb=2048 -dict="$root/fuzz/shift.dict" \
        -print_final_stats=1 -artifact_prefix="$art" "$work" "$root/fuzz/${name}_corpus" \
        >"$log" 2>&1 || status=$?
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    eps=$(grep 'stat::average_exec_per_sec' "$log" | awk '{print $2}')
    runs=$(grep 'stat::number_of_executed_units' "$log" | awk '{print $2}')
    summary="$summary
  fuzz_$name: ${runs:-?} runs, ${eps:-?} exec/s, cov: ${cov:-?}"
    if [ "$status" -ne 0 ]; then
        failed=1
        grep -v '^#[0-9]' "$log" | tail -40 >&2
        echo "fuzz_$name FAILED; input saved as $(ls "$art"* 2>/dev/null | head -1)" >&2
        echo "  keep it as a fixture: tests/fuzz_findings/$name/<what-it-guards>" >&2
    fi
done
echo "fuzz summary:$summary"
exit $failed
