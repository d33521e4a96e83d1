#!/usr/bin/env bash
# Installs the Debian packages a task needs, when they are missing. As root it
# runs apt-get; otherwise it prints the command and fails, so that a make
# target never half-works on a machine without the tools.
#
#   scripts/install-deps.sh [build] [test] [fuzz]
#
#   build  what building the system needs (make build, make demo, make install)
#   test   what the tests add: the CalDAV servers and client, the libpalm-perl
#          reader of the handheld files, clang-format, a virtual display
#   fuzz   clang and its runtime, for the libFuzzer targets
# Without a group: build and test.
set -euo pipefail

build=(
  cmake ninja-build g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev
  libcurl4-openssl-dev libical-dev libxml2-dev
  qt6-base-dev libxkbcommon-dev
)
test=(
  sqlite3
  radicale xandikos python3-caldav openssl
  libpalm-perl groff-base
  clang-format
  xvfb xauth
)
fuzz=(clang libclang-rt-dev)

groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=(build test)
packages=()
for g in "${groups[@]}"; do
  case "$g" in
    build) packages+=("${build[@]}") ;;
    test) packages+=("${test[@]}") ;;
    fuzz) packages+=("${fuzz[@]}") ;;
    *) echo "install-deps: no group '$g' (build, test, fuzz)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

cmd="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them as root with:" >&2
  echo "  $cmd" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Several builds on one machine may install at once: wait for the package
# lock instead of failing on it.
lock=(-o DPkg::Lock::Timeout=600)
apt-get "${lock[@]}" update -q
apt-get "${lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
