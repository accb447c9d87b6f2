#!/usr/bin/env bash
# vexo.exe in a player's window under Wine: a terminal (tmux's, on a server
# of the script's own, read back as the player sees it) that Wine makes the
# program's console. The window holds the player's lines in order, each
# answer under its echo and a line of the game that arrives while the
# player types on a line of its own (see tests/console_window.sh), and no
# log record (the log goes to the file vexo names); text outside ASCII
# shows as written: the sets folder under "OneDrive - Zoë", a name typed
# with an ë.
#
#   tests/wine_console.sh WINDOWS_BUILD_DIR POSIX_BUILD_DIR   (WINEPREFIX set and booted)
set -euo pipefail
win=$(cd "$1" && pwd)
posix=$(cd "$2" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win/CMakeCache.txt")
: "${WINEPREFIX:?set WINEPREFIX to a booted prefix}"
export WINEDEBUG=-all
export LC_ALL=C.UTF-8
source "$(dirname "$0")/../scripts/lib/staging.sh"
source "$(dirname "$0")/console_window.sh"

staging_begin vexo-wine-console
staging_home
session=vexo-console
staging_on_exit 'wineserver -k 2>/dev/null'

# The whole window, wrapped lines joined, from the top of its history.
window() { staging_tmux capture-pane -p -J -S - -t "$session"; }
staging_fail() {
  echo "wine console: FAILED: $*"
  echo "--- the window"; window || true
  exit 1
}
fail() { staging_fail "$@"; }

onedrive="OneDrive - Zoë"
move_wine_documents "$onedrive"
user=$wine_user
folder="$WINEPREFIX/drive_c/users/$user/$onedrive/Documents/VexoData"
log="$WINEPREFIX/drive_c/users/$user/AppData/Local/vexo/vexo.log"
rm -rf "$folder" "$log"

start_simulator client "$posix/vexo-client-simulator" --scenario lobby --control
await "$work/client.out" "control: " 10
client_control=$(sed -n 's/^control: //p' "$work/client.out")
client_appears() { start_wine_client client "$win"; }

# The window's program gets what it needs by name, not from whatever
# environment the tmux server was started in.
window_width=200
staging_tmux new-session -d -s "$session" -x "$window_width" -y 50 \
  -e "WINEPREFIX=$WINEPREFIX" -e "WINEDEBUG=$WINEDEBUG" -e "WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-}" \
  -e "HOME=$HOME" -e "LC_ALL=$LC_ALL" -e "VEXO_DATADRAGON_URL=$client_static" \
  "wine '$win/vexo.exe'; sleep 600"
await_window "Sets are kept in C:\\users\\$user\\$onedrive\\Documents\\VexoData" 60
await_window "vexo keeps its log in C:\\users\\$user\\AppData\\Local\\vexo\\vexo.log" 5
play_window "wine console"
[ -f "$folder/ahri.json" ] || fail "ahri.json was not written in $folder"
echo "wine console: the window shows Zoë as written, typed and printed, each answer under its echo"

# The log is in its file, and none of it in the window.
for _ in $(seq 50); do grep -qF "the client's phase: Lobby" "$log" 2>/dev/null && break; sleep 0.1; done
grep -qF "the client's phase: Lobby" "$log" || fail "the log file holds no record of the phase: $(cat "$log" 2>&1)"
if window | grep -E '^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} '; then
  fail "a log record in the player's window"
fi
echo "wine console: the window holds the player's lines, the log its file"

# Ctrl+C in the window ends the run, and the run's last record says so.
staging_tmux send-keys -t "$session" C-c
for _ in $(seq 50); do grep -qF " ends: " "$log" 2>/dev/null && break; sleep 0.1; done
tail -1 "$log" | grep -qE " vexo [0-9.]+, process [0-9]+ ends: Ctrl\+C$" ||
  fail "the log does not end the run with Ctrl+C: $(tail -3 "$log")"
echo "wine console: Ctrl+C ends the run, and the log says so"
