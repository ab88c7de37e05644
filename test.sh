#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the whole suite in the
# optimised build, the unit tests again under AddressSanitizer and UBSan, and every fuzz
# target over its seeds with a short fuzzing run of a fixed number of executions.
set -euo pipefail
source "$(dirname "$0")/tools/setup.sh"
quelmar_setup
jobs=$(nproc)

quelmar_configure build/release RelWithDebInfo
cmake --build "$quelmar_root/build/release"
quelmar_configure build/asan RelWithDebInfo -DQUELMAR_SANITIZE=ON
cmake --build "$quelmar_root/build/asan"

status=0
(cd "$quelmar_root/build/release" && ctest --output-on-failure -j "$jobs") || status=1
(cd "$quelmar_root/build/asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" -LE slow) || status=1
"$quelmar_root/tools/fuzz.sh" check || status=1
exit $status
