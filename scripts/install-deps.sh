#!/bin/sh
# Installs the Debian packages the build and the tests need. Safe to run again:
# only missing packages are installed. With --missing it installs nothing and
# prints the names of the missing ones, on one line (nothing when none is).
set -eu

PACKAGES="
cmake ninja-build g++ pkg-config ccache
qtbase5-dev qtbase5-dev-tools
qtwebengine5-dev libqt5webchannel5-dev libqt5svg5
libsqlite3-dev zlib1g-dev libminizip-dev libjsoncpp-dev
libthrift-dev thrift-compiler libboost-dev libssl-dev
libgsf-1-dev python3-olefile
libgtest-dev libgmock-dev libbenchmark-dev
clang libclang-rt-14-dev
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ "${1:-}" = "--missing" ]; then
    if [ -n "$missing" ]; then
        echo "$missing"
    fi
    exit 0
fi

if [ -z "$missing" ]; then
    exit 0
fi

echo "installing:$missing"
if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
else
    SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || true
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
