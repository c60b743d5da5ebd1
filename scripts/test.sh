#!/bin/sh
# One command for everything: installs missing packages, configures, builds and
# runs the tests. With CI=true warnings are errors and the tests run under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -eu

root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

build_type=RelWithDebInfo
sanitize=OFF
werror=OFF
build_dir="$root/build"
if [ "${CI:-}" = "true" ]; then
    sanitize=ON
    werror=ON
    build_type=Debug
    build_dir="$root/build-ci"
fi
build_dir="${BUILD_DIR:-$build_dir}"

launcher=""
if command -v ccache >/dev/null 2>&1; then
    launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
fi

# shellcheck disable=SC2086
cmake -S "$root" -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE="$build_type" \
    -DKFABRO_SANITIZE="$sanitize" \
    -DKFABRO_WERROR="$werror" \
    $launcher
cmake --build "$build_dir" --parallel "$(nproc)"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" --timeout 120 "$@"
