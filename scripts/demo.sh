#!/usr/bin/env bash
# Makes a fresh demo handheld, desktop, settings file and GroupWise store in
# <build>/demo and runs one HotSync of both conduits on them, then shows
# what each side holds afterwards. Nothing outside <build>/demo is touched.
set -euo pipefail
build=${1:-build}
bin="$(cd "$build/bin" && pwd)"
for p in hotsync palmdb gwctl; do
  if [ ! -x "$bin/$p" ]; then
    echo "demo: $bin/$p is not built; nothing to run." >&2
    exit 1
  fi
done

demo="$(cd "$build" && pwd)/demo"
rm -rf "$demo"
mkdir -p "$demo"/{windows,drive_c,desktop}
export QUILLET_WINDIR="$demo/windows"
export QUILLET_DRIVE_C="$demo/drive_c"
export QUILLET_GROUPWISE_STORE="$demo/groupwise.db"
export XDG_CONFIG_HOME="$demo/config" XDG_DATA_HOME="$demo/data" XDG_STATE_HOME="$demo/state"
hh="$demo/handheld"
day() { date -d "$1 days" +%Y-%m-%d; }
gwday() { date -d "$1 days" +%Y/%m/%d; }

# Settings: GroupWise work on for both conduits, a week back and a month ahead.
cat > "$QUILLET_WINDIR/quillet.ini" <<INI
[GROUPWISE]
GWiseID=demo
LANG=UK
Conflict=1003
DaysInPast=7
DaysInFuture=30
DaysInPastTodo=7
DaysInFutureTodo=30
Calendar=1
Todo=1
INI

echo "== a new handheld with a few Date Book and To Do records"
"$bin/palmdb" init "$hh" --user "Demo User"
"$bin/palmdb" categories "$hh" datebook add Work >/dev/null
"$bin/palmdb" add "$hh" datebook --date "$(day 1)" --start 09:00 --end 10:00 \
  --description "Team meeting" --note $'Agenda:\nreleases' --category Work --alarm 10m >/dev/null
"$bin/palmdb" add "$hh" datebook --date "$(day 3)" --untimed --description "Mother's birthday" \
  --repeat yearly-date >/dev/null
"$bin/palmdb" add "$hh" datebook --date "$(day 0)" --start 12:30 --end 13:15 \
  --description "Lunch, \"the usual\"" --repeat weekly --exception "$(day 7)" >/dev/null
"$bin/palmdb" add "$hh" todo --description "File the expense report" --due "$(day 2)" --priority 2 >/dev/null
"$bin/palmdb" add "$hh" todo --description "Buy stamps" --due none --priority 4 >/dev/null

echo "== a GroupWise store with an appointment and a task"
"$bin/gwctl" owner demo >/dev/null
"$bin/gwctl" add appointment --subject "Dentist" --begin "$(gwday 2) 15:00" --end "$(gwday 2) 15:30" \
  --place "Main Street 4" >/dev/null
"$bin/gwctl" add task --subject "Review the budget" --begin "$(gwday 0) 09:00" --due "$(gwday 5) 17:00" \
  --priority 3 --message "Numbers from finance" >/dev/null

echo "== HotSync"
status=0
"$bin/hotsync" --handheld "$hh" --desktop "$demo/desktop" || status=$?
# The ids GroupWise gave the handheld's new items reach the handheld at the
# next HotSync, as on a real desktop.
echo "== a second HotSync"
"$bin/hotsync" --handheld "$hh" --desktop "$demo/desktop" --quiet || status=$?

echo
echo "== the handheld's Date Book after the HotSync"
"$bin/palmdb" list "$hh" datebook
echo
echo "== the handheld's To Do List after the HotSync"
"$bin/palmdb" list "$hh" todo
echo
echo "== GroupWise after the HotSync"
"$bin/gwctl" list
echo
echo "demo: files are in $demo (desktop files under desktop/, trace logs beside them)"
exit $status
