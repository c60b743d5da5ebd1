#!/bin/sh
# Runs the host program kfabrohost, which plays the office suite for the
# clipboard add-on: installs missing packages (as scripts/test.sh does), builds
# the program and the add-on in build/ (the release build scripts/test.sh makes
# too), then runs the program with the arguments given. Without arguments it
# runs the demonstration; "scripts/run.sh shell" opens the prompt, and
# "--profile DIR" picks the host profile.
set -eu

root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

build_dir="${BUILD_DIR:-$root/build}"

launcher=""
if command -v ccache >/dev/null 2>&1; then
    launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
fi

# The build's own output goes to stderr, so that stdout is the transcript alone.
# shellcheck disable=SC2086
cmake -S "$root" -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKFABRO_SANITIZE=OFF \
    -DKFABRO_WERROR=OFF \
    $launcher >&2
cmake --build "$build_dir" --parallel "$(nproc)" --target kfabrohost >&2

exec "$build_dir/hostprogram/kfabrohost" "$@"
