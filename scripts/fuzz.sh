#!/bin/sh
# Builds the fuzz targets (fuzz/, clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each for a bounded time.
# Fails on any crash, leak, time-out or allocation beyond the input's bound.
#
#   FUZZ_SECONDS   seconds per target (default 30)
#   FUZZ_TARGETS   targets to run, e.g. "zip httpbody" (default: all)
#   FUZZ_PARALLEL  targets run at once (default 1)
#   FUZZ_CORPUS    folder of the corpora, one subfolder per target, kept
#                  between runs (default build-fuzz/fuzz-corpus)
#   BUILD_DIR      the fuzz build (default build-fuzz)
#
# Findings are written to $BUILD_DIR/fuzz-findings/<target>-crash-... and the
# run's output to $BUILD_DIR/fuzz-logs/<target>.log.
set -eu

root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

seconds="${FUZZ_SECONDS:-30}"
parallel="${FUZZ_PARALLEL:-1}"
build_dir="${BUILD_DIR:-$root/build-fuzz}"
corpus_root="${FUZZ_CORPUS:-$build_dir/fuzz-corpus}"
all_targets="itemquery pagecommand pagesession itemdata formatlist viewdata mediumcodec ddrrecord hoovrecord
itemarchive zip httpbody pluginloadinfo hostcommandline resourcelist clouddatabase cloudanswer"
targets="${FUZZ_TARGETS:-$all_targets}"

launcher=""
if command -v ccache >/dev/null 2>&1; then
    launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
fi
# shellcheck disable=SC2086
CC=clang CXX=clang++ cmake -S "$root" -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKFABRO_FUZZ=ON -DKFABRO_WERROR=ON \
    -DKFABRO_BUILD_TESTS=OFF -DKFABRO_BUILD_BENCHMARKS=OFF \
    $launcher
cmake --build "$build_dir" --target kfabro_fuzz --parallel "$(nproc)"

seeds="$build_dir/fuzz-seeds"
rm -rf "$seeds"
"$build_dir/fuzz/kfabrofuzzseeds" "$seeds"
findings="$build_dir/fuzz-findings"
logs="$build_dir/fuzz-logs"
mkdir -p "$findings" "$logs"

# The largest single allocation an input may cause, in MiB: one clipboard
# format's data (16 MiB) for the clipboard's files and records, the Thrift
# reader's string bound (16 MiB); a stored bitmap decodes to at most 128 MiB of
# pixels; an HTTP body inflates up to its bound (maxInflatedBodySize, 64 MiB),
# in a buffer that grows to twice that.
malloc_limit()
{
    case "$1" in
    httpbody | mediumcodec) echo 128 ;;
    *) echo 16 ;;
    esac
}

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:allocator_may_return_null=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_target()
{
    target="$1"
    corpus="$corpus_root/$target"
    mkdir -p "$corpus"
    log="$logs/$target.log"
    if "$build_dir/fuzz/${target}_fuzzer" "$corpus" "$seeds/$target" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -malloc_limit_mb="$(malloc_limit "$target")" -detect_leaks=1 \
        -artifact_prefix="$findings/$target-" -print_final_stats=1 >"$log" 2>&1; then
        echo "fuzz $target: ok ($(ls "$corpus" | wc -l) inputs in the corpus)"
        return 0
    fi
    echo "fuzz $target: FAILED, see $log"
    tail -n 40 "$log"
    return 1
}

failed=""
running=0
pids=""
for target in $targets; do
    run_target "$target" &
    pids="$pids $!:$target"
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        for entry in $pids; do
            wait "${entry%%:*}" || failed="$failed ${entry#*:}"
        done
        pids=""
        running=0
    fi
done
for entry in $pids; do
    wait "${entry%%:*}" || failed="$failed ${entry#*:}"
done

if [ -n "$failed" ]; then
    echo "fuzz: findings in:$failed (inputs in $findings)"
    exit 1
fi
echo "fuzz: every target ran ${seconds}s without a finding"
