#!/usr/bin/env bash
# Checks the formatting (.clang-format) of the C++ lines a change adds, and
# only those: older code keeps its shape until someone changes it.
#
#   scripts/check-format.sh [--fix] [BASE]
#
# The change is everything in the working tree since BASE; without one, since
# the merge base with main (a branch being landed), or, on main itself (CI on a
# fresh clone), the last commit. Fails with the diff that would fix it;
# --fix applies that diff to the working tree instead.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "check-format: not a git checkout; nothing to compare with"
  exit 0
fi
fix=
if [ "${1:-}" = "--fix" ]; then
  fix=1
  shift
fi
base=${1:-}
if [ -z "$base" ]; then
  for ref in main origin/main; do
    if git rev-parse -q --verify "$ref^{commit}" >/dev/null; then
      base=$(git merge-base HEAD "$ref")
      break
    fi
  done
  if [ -z "$base" ] || [ "$base" = "$(git rev-parse HEAD)" ]; then
    if ! base=$(git rev-parse -q --verify 'HEAD~1^{commit}'); then
      echo "check-format: no earlier commit to compare with"
      exit 0
    fi
  fi
fi

# The lines added since the base, renames followed (a moved file is not new).
changes() { git diff -U0 -M --no-color "$base" -- '*.cpp' '*.h' '*.cc' '*.hpp'; }
if [ -n "$fix" ]; then
  changes | clang-format-diff -p1 -i
  exit 0
fi
out=$(changes | clang-format-diff -p1 2>&1) || { echo "$out"; exit 1; }
if [ -z "$out" ]; then
  echo "check-format: the added lines are formatted"
  exit 0
fi
echo "$out"
echo "check-format: the lines above, added since $(git rev-parse --short "$base"), are not formatted;"
echo "  scripts/check-format.sh --fix   formats them (and only them)"
exit 1
