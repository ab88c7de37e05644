#!/usr/bin/env bash
# Installs what is missing, builds Quelmar and starts it.
set -euo pipefail
source "$(dirname "$0")/tools/setup.sh"
quelmar_setup
quelmar_configure build/release RelWithDebInfo
cmake --build "$quelmar_root/build/release" --target quelmar
echo "Starting $quelmar_root/build/release/quelmar; the Korvet's ROM dumps go into"
echo "$quelmar_root/build/release/ROMS/ (see README.md)."
exec "$quelmar_root/build/release/quelmar"
