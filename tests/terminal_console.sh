#!/usr/bin/env bash
# The macOS-host program in a player's terminal: tmux's, on a server of the
# script's own, read back as the player sees it. The window holds the
# player's lines in order, each answer under its echo and a line of the
# game that arrives while the player types on a line of its own, with what
# was typed shown again under it (see tests/console_window.sh). Closed with
# Ctrl+C, vexo gives the terminal back as it found it: a shell after it
# shows what is typed.
#
#   tests/terminal_console.sh PROGRAM SIMULATOR VERSION   (the macOS-host vexo, vexo-client-simulator,
#                                                          the version CMake gave the build)
set -euo pipefail
program=$(realpath "$1")
simulator=$(realpath "$2")
version=$3
for tool in tmux curl; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool here (scripts/bootstrap installs it)"; exit 77; }
done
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

start_simulator client "$simulator" --scenario lobby --control
await "$work/client.out" "control: " 10
client_control=$(sed -n 's/^control: //p' "$work/client.out")
# The host's process listing: no client until it appears.
printf '#!/bin/sh\n' >"$work/bin/ps"
chmod +x "$work/bin/ps"
client_appears() { fake_ps client; }

# The search path in the command itself: the shell that tmux starts may
# read a profile that puts the user's folders first.
window_width=80
staging_tmux new-session -d -s "$session" -x "$window_width" -y 50 \
  -e "HOME=$HOME" -e "LC_ALL=$LC_ALL" -e "VEXO_DATADRAGON_URL=$client_static" \
  "env PATH='$work/bin:/usr/bin:/bin' '$program'; stty -a >'$work/stty'; sleep 600"
await_window "Sets are kept in $HOME/Documents/VexoData" 30
play_window "terminal console"
[ -f "$HOME/Documents/VexoData/ahri.json" ] || fail "ahri.json was not written"
echo "terminal console: each answer under its echo, the lines of the game on lines of their own"

# Stopped (Ctrl+Z in a shell) and brought back, vexo finds the terminal as
# a shell leaves it, echoing lines of its own, and takes it back: a name
# typed then is echoed once.
tty=$(staging_tmux display -p -t "$session" '#{pane_tty}')
vexo_pid=$(ps -o pid= --ppid "$(staging_tmux display -p -t "$session" '#{pane_pid}')" | tr -d ' ')
kill -STOP "$vexo_pid"
stty -F "$tty" icanon echo
kill -CONT "$vexo_pid"
type_line "annie" "Key bindings saved for Annie."
[ "$(count_lines "annie")" -eq 2 ] || fail "\"annie\" typed after a stop is not echoed once"
echo "terminal console: vexo stopped and brought back echoes what is typed once"

staging_tmux send-keys -t "$session" C-c
await "$work/stty" "icanon" 10
grep -qw -- "-icanon" "$work/stty" && fail "vexo left the terminal without its line editing: $(cat "$work/stty")"
grep -qw -- "-echo" "$work/stty" && fail "vexo left the terminal without echo: $(cat "$work/stty")"
echo "terminal console: Ctrl+C gives the terminal back with its line editing and echo"
