#!/usr/bin/env bash
# Makes a demo handheld with a few Date Book and To Do records.
#   tools/demo-handheld.sh BUILD_DIR HANDHELD_DIR [USER]
# Dates are relative to today, so the records fall inside the conduits'
# day windows whenever the demo runs.
set -euo pipefail
build=${1:?build directory}
dir=${2:?handheld directory}
user=${3:-Demo User}
palmdb="$build/bin/palmdb"
day() { date -d "$1" +%Y-%m-%d; }

rm -rf "$dir"
"$palmdb" init "$dir" --user "$user" --rom 3.5
"$palmdb" categories "$dir" datebook add Work >/dev/null
"$palmdb" add "$dir" datebook --date "$(day today)" --start 09:00 --end 09:30 \
  --description "Team stand-up" --repeat weekly --days Mon,Wed,Fri --category Work >/dev/null
"$palmdb" add "$dir" datebook --date "$(day tomorrow)" --start 12:30 --end 13:30 \
  --alarm 15m --description "Lunch with Ana" --note "Café am Markt" >/dev/null
"$palmdb" add "$dir" datebook --date "$(day '+3 days')" --untimed --description "Dentist week" --private >/dev/null
"$palmdb" add "$dir" todo --description "Send the quarterly report" --due "$(day '+2 days')" \
  --priority 1 --category Business >/dev/null
"$palmdb" add "$dir" todo --description "Buy milk" --priority 3 --category Personal >/dev/null
"$palmdb" add "$dir" todo --description "Renew passport" --due "$(day '+20 days')" --priority 2 \
  --note "Photos first" >/dev/null
echo "demo handheld in $dir:"
"$palmdb" list "$dir" datebook
"$palmdb" list "$dir" todo
