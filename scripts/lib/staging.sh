# The staging that the scripts running vexo against the client simulator
# share (scripts/demo, scripts/footprint, scripts/test, scripts/wine-listing-cost,
# tests/wine_e2e.sh, tests/wine_console.sh). Source it, then:
#
#   staging_begin NAME              $work, a new temporary folder; on exit every
#                                   tracked process is killed, the exit hooks
#                                   run and the folder is removed
#   staging_track PID               kill PID on exit
#   staging_on_exit COMMAND         run COMMAND on exit, before the folder goes
#   staging_home                    HOME pointed at $work/home: what Wine makes
#                                   from the home folder (a prefix's Documents
#                                   and menus, a prefix of its own when
#                                   WINEPREFIX is lost) and what vexo writes
#                                   there stay in $work
#   staging_tmux ARG...             tmux on a server of the script's own, its
#                                   socket in $work and no user's configuration
#                                   read, killed on exit: a server already
#                                   running for the user (whose socket $TMUX or
#                                   the default names) would run a new session's
#                                   command in that server's environment
#   start_simulator NAME SIMULATOR [OPTION...]
#                                   start it with its output in $work/NAME.out,
#                                   wait for its static-data line, and set
#                                   NAME_pid, NAME_port, NAME_token, NAME_static
#                                   and NAME_line (the client's command line)
#   fake_ps NAME                    $work/bin/ps, which prints NAME's command
#                                   line as a Mac's ps would
#   start_wine_client NAME WINDIR [LOCALE]
#                                   under Wine, a LeagueClientUx.exe (WINDIR's
#                                   wait_forever.exe) whose command line carries
#                                   the simulator NAME's port and token, and the
#                                   language LOCALE (en_US); sets NAME_client_pid
#   move_wine_documents FOLDER      Windows's Documents of the Wine prefix moved
#                                   under %USERPROFILE%\FOLDER, as OneDrive's
#                                   backup moves it; sets wine_user
#   await FILE TEXT SECONDS         wait until FILE holds TEXT (a fixed string);
#                                   else call staging_fail, which a script may
#                                   define to show more, and exit 1

staging_pids=()
staging_hooks=()

staging_cleanup() {
  exec 2>/dev/null  # the shell's notes on the processes it kills
  local pid hook
  for pid in "${staging_pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  for hook in "${staging_hooks[@]}"; do eval "$hook" || true; done
  [ -n "${work:-}" ] && rm -rf "$work"
}

staging_begin() {
  work=$(mktemp -d -t "$1.XXXXXX")
  mkdir -p "$work/bin"
  trap staging_cleanup EXIT
  trap 'exit 130' INT TERM
}

staging_track() { staging_pids+=("$1"); }
staging_on_exit() { staging_hooks+=("$1"); }

staging_home() {
  export HOME="$work/home"
  mkdir -p "$HOME"
}

staging_tmux() {
  if [ -z "${staging_tmux_socket:-}" ]; then
    staging_tmux_socket="$work/tmux.socket"
    staging_on_exit 'tmux -S "$staging_tmux_socket" kill-server 2>/dev/null'
  fi
  tmux -S "$staging_tmux_socket" -f /dev/null "$@"
}

await() {
  local file=$1 text=$2 seconds=$3
  for _ in $(seq $((seconds * 10))); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  if declare -F staging_fail >/dev/null; then staging_fail "no \"$text\" in $(basename "$file") after ${seconds}s"; fi
  echo "no \"$text\" in $(basename "$file") after ${seconds}s" >&2
  exit 1
}

start_simulator() {
  local name=$1 simulator=$2
  shift 2
  : >"$work/$name.out"
  "$simulator" "$@" >"$work/$name.out" 2>&1 &
  staging_track $!
  disown $!  # killed on purpose later: no shell notes about it
  eval "${name}_pid=$!"
  await "$work/$name.out" "static-data: " 10
  eval "${name}_line=\$(head -1 \"\$work/\$name.out\")"
  eval "${name}_port=\$(grep -o -- '--app-port=[0-9]*' \"\$work/\$name.out\" | head -1 | cut -d= -f2)"
  eval "${name}_token=\$(grep -o -- '--remoting-auth-token=[A-Za-z0-9_-]*' \"\$work/\$name.out\" | head -1 | cut -d= -f2)"
  eval "${name}_static=\$(sed -n 's/^static-data: //p' \"\$work/\$name.out\")"
}

fake_ps() {
  head -1 "$work/$1.out" >"$work/$1.listing"
  printf '#!/bin/sh\ncat "%s"\n' "$work/$1.listing" >"$work/bin/ps"
  chmod +x "$work/bin/ps"
}

start_wine_client() {
  local name=$1 windir=$2 locale=${3:-en_US} port token
  eval "port=\$${name}_port token=\$${name}_token"
  mkdir -p "$work/$name-client"
  cp "$windir/wait_forever.exe" "$work/$name-client/LeagueClientUx.exe"
  wine "$work/$name-client/LeagueClientUx.exe" --riotclient-app-port=1 "--app-port=$port" \
    "--remoting-auth-token=$token" "--locale=$locale" >/dev/null 2>&1 &
  staging_track $!
  disown $!
  eval "${name}_client_pid=$!"
}

move_wine_documents() {
  wine_user=$(wine cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r')
  wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' /v Personal \
    /t REG_EXPAND_SZ /d "%USERPROFILE%\\$1\\Documents" /f >/dev/null 2>&1
}
