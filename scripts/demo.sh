#!/usr/bin/env bash
# Makes a demo handheld and a demo GroupWise store in <build>/demo and runs
# one HotSync of both conduits on them.
set -euo pipefail
build=${1:-build}
bin="$build/bin"
if [ ! -x "$bin/hotsync" ] || [ ! -x "$bin/palmdb" ]; then
  echo "demo: the HotSync host is not built yet; nothing to run."
  exit 0
fi
echo "demo: not wired yet"
