#!/usr/bin/env bash
# The room rules: which folder may include which. Every source includes by its
# path from the top of the tree ("platform/win/Profile.h"), so an include names
# the room it reaches into. This script reads every C++ source and header git
# tracks (or, outside a checkout, every one below the top) and fails with one
# line per include that reaches a room its own room may not use.
#
#   scripts/check-rooms.sh [TOP]
#
# A file belongs to the longest room prefix of the table below; a file that
# belongs to no room fails too, so a new folder gets its rule when it is made.
# The tests/ folders inside a room may use what the room uses, and the shared test
# world (tests/support/) and the handheld record builder (tools/); the
# cross-room tests, benchmarks and fuzz targets may use every room.
set -euo pipefail

top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$top"

# room            what it may include besides itself (folders or single headers)
rules='
platform/win
platform/win/com   platform/win
platform/palm      platform/win
platform/hotsync   platform/palm platform/win
platform/groupwise platform/win
framework          platform/win platform/palm
LANTRIX32          platform/win
gwsync             platform/win
datelink           gwsync framework LANTRIX32 platform/win platform/palm
tasklink           gwsync framework LANTRIX32 platform/win platform/palm
configurator       platform/win
tools              platform/palm platform/win framework/RecordConverter.h datelink/GwiseTable.h datelink/GwiseRecord.h datelink/DateBookConverter.h tasklink/TaskRecord.h tasklink/ToDoConverter.h
tests              *
bench              *
fuzz               *
'
test_extras='tests/support tools'

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.hpp' '*.cc')
else
  files=$(find . -name build -prune -o \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' \) -print | sed 's|^\./||')
fi

printf '%s\n' "$files" | awk -v rules="$rules" -v extras="$test_extras" '
  BEGIN {
    n = split(rules, lines, "\n")
    for (i = 1; i <= n; i++) {
      m = split(lines[i], w, /[ \t]+/)
      if (m == 0 || w[1] == "") continue
      room[w[1]] = 1
      allowed[w[1]] = w[1]
      for (j = 2; j <= m; j++) if (w[j] != "") allowed[w[1]] = allowed[w[1]] " " w[j]
    }
    bad = 0
  }
  # Is path p under prefix q (a folder or a single file)?
  function under(p, q) { return q == "*" || p == q || index(p, q "/") == 1 }
  function room_of(p,    r, best) {
    best = ""
    for (r in room) if (under(p, r) && length(r) > length(best)) best = r
    return best
  }
  # Top folders of the tree: an include that starts with one of them names a room.
  function ours(inc,    t) { t = inc; sub(/\/.*/, "", t); return (t in tops) }
  {
    f = $0
    if (f == "") next
    t = f; sub(/\/.*/, "", t); if (t != f) tops[t] = 1
    files[++nf] = f
  }
  END {
    for (k = 1; k <= nf; k++) {
      f = files[k]
      r = room_of(f)
      if (r == "") { printf "%s: belongs to no room (add it to scripts/check-rooms.sh)\n", f; bad++; continue }
      may = allowed[r]
      if (index(substr(f, length(r) + 1), "/tests/") > 0) may = may " " extras
      while ((getline line < f) > 0) {
        if (line !~ /^[ \t]*#[ \t]*include[ \t]*["<]/) continue
        inc = line
        sub(/^[ \t]*#[ \t]*include[ \t]*["<]/, "", inc)
        sub(/[">].*/, "", inc)
        if (index(inc, "/") == 0 || !ours(inc)) continue
        ok = 0
        m = split(may, w, " ")
        for (j = 1; j <= m; j++) if (under(inc, w[j])) { ok = 1; break }
        if (!ok) { printf "%s: includes %s, but %s/ may use only: %s\n", f, inc, r, may; bad++ }
      }
      close(f)
    }
    if (bad) { printf "%d include(s) break the room rules\n", bad; exit 1 }
  }'
