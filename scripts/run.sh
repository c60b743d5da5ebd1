#!/bin/sh
# Runs the host program kfabrohost, which plays the office suite for the
# clipboard add-on: installs missing packages (as scripts/test.sh does), builds
# the program and the add-on in build/ (the release build scripts/test.sh makes
# too), then runs the program with the arguments given. Without arguments it
# runs the demonstration; "scripts/run.sh shell" opens the prompt,
# "scripts/run.sh page" runs a page of ours in the host's web view,
# "scripts/run.sh insert" has such a page insert online resources into
# documents, "scripts/run.sh upload" a page that uploads a picture as a user
# resource, "scripts/run.sh webwidget" the plug-in page widget with a page of
# ours, "scripts/run.sh hover" a page's hover preview of a picture,
# "scripts/run.sh banner" the activity banner and the cloud-service dialog, and
# "--profile DIR" picks the host profile.
#
# Each step says what it does in one line; what the steps print goes to a log
# file in the build folder, named before the program runs and shown whole when
# a step fails.
set -eu

root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
mkdir -p "$build_dir"
log="$build_dir/run-setup.log"
: >"$log"

# The step lines go to stderr, so that stdout is the transcript alone.
step() {
    printf 'run.sh: %s\n' "$1" >&2
}
fail() {
    printf 'run.sh: %s failed; what it printed (kept in %s):\n' "$1" "$log" >&2
    cat "$log" >&2
    exit 1
}

missing="$("$root/scripts/install-deps.sh" --missing)" || fail "looking for missing packages"
if [ -n "$missing" ]; then
    # shellcheck disable=SC2086
    count="$(printf '%s\n' $missing | wc -l | tr -d ' ')"
    if [ "$count" = 1 ]; then
        step "installing 1 package:$missing"
    else
        step "installing $count packages:$missing"
    fi
    "$root/scripts/install-deps.sh" >>"$log" 2>&1 || fail "installing packages"
fi

launcher=""
if command -v ccache >/dev/null 2>&1; then
    launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
fi

step "building kfabrohost and the add-on in $build_dir"
# shellcheck disable=SC2086
cmake -S "$root" -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKFABRO_SANITIZE=OFF \
    -DKFABRO_WERROR=OFF \
    $launcher >>"$log" 2>&1 || fail "configuring the build"
cmake --build "$build_dir" --parallel "$(nproc)" --target kfabrohost >>"$log" 2>&1 || fail "building"

step "running kfabrohost (the setup's output is in $log)"
exec "$build_dir/hostprogram/kfabrohost" "$@"
