# The player's window as it looks, read back from a tmux pane: a dozen
# lines typed, some of them while a line of the game arrives half-way
# through the typing, each answer under its echo and the newest line last.
# Sourced by tests/wine_console.sh and tests/terminal_console.sh, after
# scripts/lib/staging.sh. The caller defines:
#
#   window             prints the whole pane, wrapped lines joined
#   fail TEXT          shows the pane and exits 1
#   client_appears     makes the client simulator `client` (started with
#                      --control, before any client is listed) show up in
#                      the process listing
#   window_width       the pane's width
#   version            the version the program was built with
#
# and runs its program in the tmux session $session. With VEXO_SHOW_WINDOW
# set, the window is printed once it passed.

await_window() {  # TEXT SECONDS
  for _ in $(seq $(($2 * 10))); do
    window | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "the window does not show \"$1\" after $2 s"
}

# How many lines of the window are TEXT, whole.
count_lines() { window | grep -cxF -- "$1" || true; }

typed=()
# Keys the player presses: no Enter, so the line is still being typed.
press() { staging_tmux send-keys -t "$session" -l -- "$1"; }
# A line typed whole: waits for its answer (a fixed text the window shows
# once more than before) before the next key.
type_line() {  # LINE ANSWER
  local before
  before=$(window | grep -cF -- "$2" || true)
  staging_tmux send-keys -t "$session" -l -- "$1"
  staging_tmux send-keys -t "$session" Enter
  for _ in $(seq 100); do
    [ "$(window | grep -cF -- "$2" || true)" -gt "$before" ] && return 0
    sleep 0.1
  done
  fail "no \"$2\" for the line \"$1\" after 10 s"
}
control() {  # WHAT BODY: the simulator's control interface
  curl -sf -X POST --data "$2" "${client_control}$1" >/dev/null || fail "the simulator refused $1 $2"
}

# The pane's lines from the first typed line on, the blank rows under the
# last one left out, against `expected`: "> TEXT" a line that is TEXT whole
# (an echo; Wine's console breaks one wider than the window into rows that
# tmux cannot join, taken together here), else a line that begins with the
# text.
check_layout() {  # WHAT
  local -a lines
  mapfile -t lines < <(window | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}')
  local at=-1 i
  for i in "${!lines[@]}"; do
    if [ "${lines[$i]}" = "${expected[0]#> }" ]; then at=$i; break; fi
  done
  [ "$at" -ge 0 ] || fail "$1: no line \"${expected[0]#> }\" in the window"
  for i in "${!expected[@]}"; do
    local want=${expected[$i]}
    [ "$at" -lt "${#lines[@]}" ] || fail "$1: the window ends before line $((i + 1)), \"$want\""
    local got=${lines[$at]}
    at=$((at + 1))
    if [[ $want == "> "* ]]; then
      want=${want#> }
      while [ ${#got} -lt ${#want} ] && [ "$at" -lt "${#lines[@]}" ] && [[ $want == "$got"* ]]; do
        got+=${lines[$at]}
        at=$((at + 1))
      done
      [ "$got" = "$want" ] || fail "$1: line $((i + 1)) is \"$got\", the typed line \"$want\" expected"
    else
      [[ $got == "$want"* ]] || fail "$1: line $((i + 1)) is \"$got\", \"$want...\" expected"
    fi
  done
  [ "$at" -eq "${#lines[@]}" ] || fail "$1: the window goes on after the last line expected: \"${lines[$at]}\""
}

play_window() {  # WHAT
  await_window "vexo $version is running." 60
  # The window's title names vexo and its version: a terminal takes it from
  # the title escape, Wine's console passes the console's title on as one,
  # and tmux keeps it as the pane's title.
  local title
  title=$(staging_tmux display-message -p -t "$session" '#{pane_title}')
  [ "$title" = "vexo $version" ] || fail "$1: the window's title is \"$title\", not \"vexo $version\""
  await_window "Please open the League of Legends client" 30
  type_line "ahri" "Not saved: the League of Legends client is not running"
  # The client found while the player types a name.
  press "Ah"
  client_appears
  await_window "Found the League of Legends client." 30
  # A first start keeps the client's keys as the default, once it is found.
  await_window "vexo kept your current key bindings as your default set" 30
  press "ri"
  type_line "" "Key bindings saved for Ahri."
  type_line "Zoë" 'No champion is called "Zoë".'
  type_line "" "Empty input."
  type_line "default" "Key bindings saved as the default set."
  # A lock-in while the player types.
  press "Gar"
  control champion 103
  control phase ChampSelect
  await_window "Successfully set keybindings for Ahri" 15
  press "en"
  type_line "" "Key bindings saved for Garen."
  type_line "history ahri" "The history keeps no earlier set of Ahri."
  type_line "undo zed" 'No champion is called "zed".'
  type_line "kaisa" "Key bindings saved for Kai'Sa"
  control phase InProgress
  sleep 1
  # A game's save while the player types.
  press "ann"
  control phase EndOfGame
  await_window "Saved keybindings for Ahri" 30
  press "ie"
  type_line "" "Key bindings saved for Annie."
  type_line "wukong" "Key bindings saved for Wukong."
  # A lock-in while a line wider than the window is typed.
  local long="a line pasted by mistake"
  while [ ${#long} -le "$window_width" ]; do long+=" and more"; done
  press "$long"
  control champion 1
  control phase ChampSelect
  await_window "Successfully set keybindings for Annie" 15
  press " more"
  type_line "" 'No champion is called "a line pasted'
  type_line '"garen"' "Key bindings saved for Garen."
  expected=(
    "> ahri" "Not saved: the League of Legends client is not running"
    "Found the League of Legends client."
    "vexo kept your current key bindings as your default set"
    "> Ahri" "Key bindings saved for Ahri."
    "> Zoë" 'No champion is called "Zoë".'
    "> " "Empty input."
    "> default" "Key bindings saved as the default set."
    "Successfully set keybindings for Ahri"
    "> Garen" "Key bindings saved for Garen."
    "> history ahri" "The history keeps no earlier set of Ahri."
    "> undo zed" 'No champion is called "zed".'
    "> kaisa" "Key bindings saved for Kai'Sa"
    "Saved keybindings for Ahri"
    "> annie" "Key bindings saved for Annie."
    "> wukong" "Key bindings saved for Wukong."
    "Successfully set keybindings for Annie"
    "> $long more" 'No champion is called "a line pasted'
    '> "garen"' "Key bindings saved for Garen."
  )
  check_layout "$1"
  if [ -n "${VEXO_SHOW_WINDOW:-}" ]; then window | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; fi
  [ "$(count_lines "Please open the League of Legends client")" -eq 1 ] ||
    fail "$1: \"Please open the League of Legends client\" is not shown once, above"
}
