#!/usr/bin/env bash
# The macOS-host program in a player's terminal: tmux's, on a server of the
# script's own, read back as the player sees it. The window holds the
# player's lines in order, each answer under its echo and a line of the
# game that arrives while the player types on a line of its own, with what
# was typed shown again under it (see tests/console_window.sh). Closed with
# Ctrl+C, vexo gives the terminal back as it found it: a shell after it
# shows what is typed.
#
#   tests/terminal_console.sh POSIX_BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
source "$(dirname "$0")/../scripts/lib/staging.sh"
source "$(dirname "$0")/console_window.sh"

staging_begin vexo-terminal-console
staging_home
session=vexo-terminal

window() { staging_tmux capture-pane -p -J -S - -t "$session"; }
staging_fail() {
  echo "terminal console: FAILED: $*"
  echo "--- the window"; window || true
  echo "--- the log"; cat "$HOME/Library/Logs/vexo/vexo.log" || true
  exit 1
}
fail() { staging_fail "$@"; }

start_simulator client "$build/vexo-client-simulator" --scenario lobby --control
await "$work/client.out" "control: " 10
client_control=$(sed -n 's/^control: //p' "$work/client.out")
# The host's process listing: no client until it appears.
printf '#!/bin/sh\n' >"$work/bin/ps"
chmod +x "$work/bin/ps"
client_appears() { fake_ps client; }

# The search path in the command itself: the shell that tmux starts may
# read a profile that puts the user's folders first.
staging_tmux new-session -d -s "$session" -x 200 -y 50 \
  -e "HOME=$HOME" -e "LC_ALL=$LC_ALL" -e "VEXO_DATADRAGON_URL=$client_static" \
  "env PATH='$work/bin:/usr/bin:/bin' '$build/vexo-mac-host'; stty -a >'$work/stty'; sleep 600"
await_window "Sets are kept in $HOME/Documents/VexoData" 30
play_window "terminal console"
[ -f "$HOME/Documents/VexoData/ahri.json" ] || fail "ahri.json was not written"
echo "terminal console: each answer under its echo, the lines of the game on lines of their own"

staging_tmux send-keys -t "$session" C-c
await "$work/stty" "icanon" 10
grep -qw -- "-icanon" "$work/stty" && fail "vexo left the terminal without its line editing: $(cat "$work/stty")"
grep -qw -- "-echo" "$work/stty" && fail "vexo left the terminal without echo: $(cat "$work/stty")"
echo "terminal console: Ctrl+C gives the terminal back with its line editing and echo"
