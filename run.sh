#!/usr/bin/env bash
# Installs what is missing, builds Quelmar and starts it.
set -euo pipefail
source "$(dirname "$0")/tools/setup.sh"
quelmar_setup
quelmar_configure build/release RelWithDebInfo
cmake --build "$quelmar_root/build/release"
cat <<TXT
Built. The emulator window is not there yet; run a CP/M program on a processor core with
  $quelmar_root/build/release/tools/cpm_run --cpu 8080 PROGRAM.COM
and measure the cores with
  $quelmar_root/build/release/bench/bench_cpu
TXT
