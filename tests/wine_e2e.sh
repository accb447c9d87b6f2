#!/usr/bin/env bash
# The Windows program under Wine, end to end: the client simulator runs
# natively; under Wine a process named LeagueClientUx.exe carries its port and
# token on its command line; vexo.exe finds it through the process listing,
# follows the client's event stream through WinHTTP's WebSocket,
# sends Ahri's set once at lock-in (the two events it binds alone, so the
# client keeps its own for the others), answers a console line that is not UTF-8,
# resolves a loose champion name, sends a second copy of itself away,
# saves the bindings after the game in the settings folder inside the Wine
# prefix, picks up the client again when it comes back with a new port and
# token (and sends its set by polling once its stream is killed), answers console lines at once whether or not a client runs, saves a
# game as the champion swapped to in its last seconds once the folder takes
# the save, and keeps its log free of repeats.
#
#   tests/wine_e2e.sh WINDOWS_BUILD_DIR POSIX_BUILD_DIR   (WINEPREFIX set and booted)
set -euo pipefail
win=$(cd "$1" && pwd)
posix=$(cd "$2" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win/CMakeCache.txt")  # the version CMake gave the build
: "${WINEPREFIX:?set WINEPREFIX to a booted prefix}"
export WINEDEBUG=-all
export LC_ALL=C.UTF-8  # the Documents folder's name is not ASCII
source "$(dirname "$0")/../scripts/lib/staging.sh"

staging_begin vexo-wine-e2e
staging_home  # whatever Wine or vexo would make in the home folder stays in $work
staging_on_exit 'wineserver -k 2>/dev/null'

staging_fail() {
  echo "wine e2e: FAILED: $*"
  echo "--- vexo stdout"; cat -v "$work/vexo.out" || true
  echo "--- vexo log"; cat "$work/vexo.err" || true
  for f in "$work"/*.out; do echo "--- $f"; cat "$f"; done
  exit 1
}
fail() { staging_fail "$@"; }

start_client() { start_wine_client "$1" "$win"; }  # NAME: a client stand-in with NAME's port and token

# The phases of a real client's game: GameStart between champion select and
# the game, WaitingForStats after it.
cat >"$work/game.json" <<'JSON'
[
  {"phase": "ChampSelect", "champion": 103, "seconds": 12},
  {"phase": "GameStart", "seconds": 4},
  {"phase": "InProgress", "seconds": 2},
  {"phase": "InProgress", "seconds": 6, "bindings": {"evtCastSpell1": "[z]"}},
  {"phase": "WaitingForStats", "seconds": 3},
  {"phase": "EndOfGame"}
]
JSON
cat >"$work/again.json" <<'JSON'
[{"phase": "ChampSelect"}]
JSON

# Windows keeps Documents where the registry says: OneDrive's backup moves
# it under the OneDrive folder, here of a name outside ASCII. The profile's
# own Documents (which Wine links to the Unix home folder) is not used; the
# run neither touches the home folder nor meets what an earlier run left.
onedrive="OneDrive - Café"
move_wine_documents "$onedrive"
user=$wine_user
documents="$WINEPREFIX/drive_c/users/$user/$onedrive/Documents"
folder="$documents/VexoData"
shown="C:\\users\\$user\\$onedrive\\Documents\\VexoData"  # as Windows names it
rm -rf "$folder" "$WINEPREFIX/drive_c/users/$user/AppData/Local/vexo"
mkdir -p "$folder"
printf '%s' '{"GameEvents":{"evtCastSpell1":"[a]","evtCastSpell2":"[w]"}}' >"$folder/ahri.json"

start_simulator catalogue "$posix/vexo-client-simulator" --scenario lobby
start_simulator first "$posix/vexo-client-simulator" --scenario "$work/game.json" --show-patches
start_client first

mkfifo "$work/console"
VEXO_DATADRAGON_URL="$catalogue_static" wine "$win/vexo.exe" <"$work/console" >"$work/vexo.out" 2>"$work/vexo.err" &
staging_track $!
vexo_pid=$!
disown "$vexo_pid"  # killed on purpose below: no shell notes about it
exec 3>"$work/console"  # the console's keyboard

await "$work/vexo.out" "Sets are kept in $shown" 20
[ ! -e "$WINEPREFIX/drive_c/users/$user/Documents/VexoData" ] || fail "vexo used the profile's Documents, not the one Windows names"
await "$work/vexo.out" "Successfully set keybindings for Ahri" 30
# The log is kept in %LOCALAPPDATA%\vexo, named at start, as well as on
# standard error (a file here, not the player's window).
grep -qF "vexo keeps its log in C:\\users\\$user\\AppData\\Local\\vexo\\vexo.log" "$work/vexo.out" ||
  fail "the start did not name the log file"
await "$WINEPREFIX/drive_c/users/$user/AppData/Local/vexo/vexo.log" "the client's phase: ChampSelect" 10
# Its first record names the run and the system, Wine's version included.
head -1 "$WINEPREFIX/drive_c/users/$user/AppData/Local/vexo/vexo.log" |
  grep -qE " vexo [0-9.]+, process [0-9]+ starts: windows build on Windows [0-9.]+ \(Wine [^)]+\); sets folder " ||
  fail "the log does not begin with the run's start: $(head -1 "$WINEPREFIX/drive_c/users/$user/AppData/Local/vexo/vexo.log")"
echo "wine e2e: the log begins with the run's start: $(head -1 "$WINEPREFIX/drive_c/users/$user/AppData/Local/vexo/vexo.log" | cut -d' ' -f3- | cut -d';' -f1)"
grep -qF "Found the League of Legends client." "$work/vexo.out" || fail "the player was not told the client was found"
await "$work/first.out" "received bindings: evtCastSpell1=[a]" 5
# WinHTTP's WebSocket opened the client's event stream and subscribed.
await "$work/first.out" "stream: 1 subscribed" 5
# The set binds two events.
grep -qF "ahri.json sets 2 of 28 spell keys; the others stay as they are." "$work/vexo.out" ||
  fail "the player was not told that the set binds two events only"
# Those two events alone go out: the client keeps its own for the others.
grep -qxF "received bindings: evtCastSpell1=[a] evtCastSpell2=[w] ..." "$work/first.out" ||
  fail "the set went out with more than the two events it binds"

# A line in another code page (Latin-1 here) is answered, not saved, and the
# console reads on; MinGW's std::filesystem would throw on it. A loose form
# of a champion's name is resolved against the champion list.
await "$work/vexo.out" "vexo $version is running." 10
printf 'Pok\xe9mon\n kaisa\n' >&3
await "$work/vexo.out" "it is not UTF-8 text" 10
await "$work/vexo.out" "Key bindings saved for Kai'Sa." 10
[ -f "$folder/kai'sa.json" ] || fail "the line after the one that is not UTF-8 was not saved as Kai'Sa"
# The client holds null for some spell events, as a real one does: saved,
# as unbound.
grep -qF '"evtNormalCastSpell2":""' "$folder/kai'sa.json" ||
  fail "a spell event the client holds as null was not saved as unbound: $(cat "$folder/kai'sa.json")"
# Nothing else was made for the line that was refused (the game may have
# ended meanwhile, which adds the history of ahri.json).
strays=$(ls "$folder" | grep -v -x -e ahri.json -e "kai'sa.json" -e history || true)
[ -z "$strays" ] || fail "unexpected files in the settings folder: $strays"
echo "wine e2e: a line that is not UTF-8 is answered, and a loose name is saved under the champion's"

# A second vexo of the same user says so and leaves, with status 0.
set +e
timeout 60 wine "$win/vexo.exe" </dev/null >"$work/second-vexo.out" 2>&1
status=$?
set -e
[ "$status" -eq 0 ] || fail "a second vexo exited with status $status: $(cat "$work/second-vexo.out")"
grep -qF "vexo is already running. Close this window; the one already running keeps working." "$work/second-vexo.out" ||
  fail "a second vexo did not say that one is running: $(cat "$work/second-vexo.out")"
echo "wine e2e: a second vexo leaves the first one to its work"
await "$work/vexo.out" "Saved keybindings for Ahri" 40
grep -qF '"evtCastSpell1":"[z]"' "$folder/ahri.json" || fail "ahri.json does not hold the binding changed in game"
sent=$(grep -c "received bindings" "$work/first.out")
[ "$sent" -eq 1 ] || fail "the set went out $sent times in one champion select, undoing the player's changes"
echo "wine e2e: lock-in (one send) and after-game save work"

# The set the save replaced is kept in the history, byte for byte.
kept=("$folder"/history/ahri.*.json)
[ ${#kept[@]} -eq 1 ] && [ -f "${kept[0]}" ] || fail "no history of ahri.json: $(ls -R "$folder")"
[ "$(cat "${kept[0]}")" = '{"GameEvents":{"evtCastSpell1":"[a]","evtCastSpell2":"[w]"}}' ] ||
  fail "the history does not hold the replaced set: $(cat "${kept[0]}")"
# The champion list is kept in %LOCALAPPDATA%\vexo.
cached="$WINEPREFIX/drive_c/users/$user/AppData/Local/vexo/champion-15.15.1-en_US.json"
[ -f "$cached" ] || fail "no champion list in the cache: $(ls -R "$WINEPREFIX/drive_c/users/$user/AppData/Local" | head -20)"
echo "wine e2e: the replaced set is in the history and the champion list in the cache"
# Listed, and put back from the console; a second undo takes the first back.
printf 'history ahri\r\n' >&3
await "$work/vexo.out" "The history keeps 1 earlier set of Ahri. " 10
# By the local time of the save that replaced it, not the file's UTC name.
grep -qE "^  until [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}" "$work/vexo.out" ||
  fail "the history's copy is not listed by its time: $(tail -3 "$work/vexo.out")"
printf 'undo ahri\r\n' >&3
await "$work/vexo.out" "Ahri's set from before its save of " 10
[ "$(cat "$folder/ahri.json")" = '{"GameEvents":{"evtCastSpell1":"[a]","evtCastSpell2":"[w]"}}' ] ||
  fail "undo did not put back the set the save replaced: $(cat "$folder/ahri.json")"
printf 'undo Ahri\r\n' >&3
for _ in $(seq 100); do
  [ "$(grep -c "from before its save of" "$work/vexo.out")" -ge 2 ] && break
  sleep 0.1
done
[ "$(grep -c "from before its save of" "$work/vexo.out")" -eq 2 ] || fail "the second undo was not answered"
grep -qF '"evtCastSpell1":"[z]"' "$folder/ahri.json" || fail "a second undo did not take the first back: $(cat "$folder/ahri.json")"
echo "wine e2e: history lists the kept set, undo puts it back, and a second undo takes it back"

# Started at login by an entry of the user's own, minimized; and no longer.
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
printf 'autostart\r\n' >&3
await "$work/vexo.out" "vexo now starts with its window minimized when you log in (the entry vexo in HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run). Type autostart off to undo it." 10
wine reg query "$run_key" /v vexo 2>/dev/null | tr -d '\r' >"$work/run.txt"
grep -qF 'cmd.exe /c start "" /min "' "$work/run.txt" && grep -qiF 'vexo.exe"' "$work/run.txt" ||
  fail "the Run entry does not start vexo minimized: $(cat "$work/run.txt")"
printf 'autostart off\r\n' >&3
await "$work/vexo.out" "vexo no longer starts when you log in" 10
! wine reg query "$run_key" /v vexo >/dev/null 2>&1 || fail "the Run entry stayed after autostart off"
echo "wine e2e: autostart writes the user's Run entry, and autostart off removes it"

# The client goes away and comes back with a new port and token.
kill -9 "$first_pid" "$first_client_pid"
await "$work/vexo.err" "lost touch with the client, looking again: " 30
# With no client, a name typed is answered at once, and never saved later.
printf 'Annie\n' >&3
await "$work/vexo.out" "Not saved: the League of Legends client is not running or not ready." 10
# It is in champion select; once vexo follows its event stream, the stream
# is cut and refused from then on, and only then is a champion locked in:
# polling alone finds the pick.
start_simulator second "$posix/vexo-client-simulator" --scenario "$work/again.json" --show-patches --control
await "$work/second.out" "control: " 5
second_control=$(sed -n 's/^control: //p' "$work/second.out")
start_client second
await "$work/second.out" "stream: 1 subscribed" 45
curl -sf -X POST --data off "${second_control}stream" >/dev/null || fail "the control interface refused the stream's end"
await "$work/second.out" "stream: 0 subscribed" 5
curl -sf -X POST --data 103 "${second_control}champion" >/dev/null || fail "the control interface refused the pick"
await "$work/second.out" "received bindings: evtCastSpell1=[z]" 15
grep -qF "champion list 15.15.1 read from the cache" "$work/vexo.err" || fail "the restart downloaded the list again"
echo "wine e2e: the restarted client is found and, its stream killed in champion select, sent the saved set by polling"
# The console reaches the new client too, on its first line.
printf 'wu\n' >&3
await "$work/vexo.out" "Key bindings saved for Wukong." 20
[ -f "$folder/wukong.json" ] || fail "the console did not save through the restarted client"
[ ! -f "$folder/annie.json" ] || fail "a line typed while no client ran was saved later"
[ "$(grep -c "vexo $version is running." "$work/vexo.out")" -eq 1 ] || fail "the console started again"
echo "wine e2e: the console answers at once with no client, and reaches the restarted one"

# A game of the champion swapped to in the last seconds, when neither the
# pick nor champion select's session answers; its launch fails and the
# player reconnects; it ends while the sets folder cannot be written (a file
# in its place). It is saved as Wukong's, never over Ahri's set, once the
# folder takes it, with no history for the tries that failed.
kill -9 "$second_pid" "$second_client_pid"
no_delegate='"method": "GET", "status": 404, "body": "{\"errorCode\":\"RPC_ERROR\",\"httpStatus\":404,\"message\":\"No active delegate\"}"'
cat >"$work/swap.json" <<JSON
[
  {"phase": "ChampSelect", "champion": 103, "seconds": 20},
  {"phase": "ChampSelect", "champion": 62, "seconds": 6, "faults": [
    {$no_delegate, "path": "lol-champ-select/v1/current-champion"},
    {$no_delegate, "path": "lol-champ-select/v1/session"}]},
  {"phase": "GameStart", "seconds": 4, "faults": []},
  {"phase": "FailedToLaunch", "seconds": 6},
  {"phase": "Reconnect", "seconds": 6},
  {"phase": "InProgress", "seconds": 8, "bindings": {"evtCastSpell1": "[k]"}},
  {"phase": "EndOfGame", "seconds": 600},
  {"phase": "Lobby"}
]
JSON
ahri_before=$(cat "$folder/ahri.json")
wukong_before=$(cat "$folder/wukong.json")
start_simulator third "$posix/vexo-client-simulator" --scenario "$work/swap.json" --show-patches
start_client third
await "$work/vexo.err" "the client's phase: Reconnect" 90
mv "$folder" "$folder.away"
: >"$folder"
await "$work/vexo.out" "The key bindings of your Wukong game could not be saved: vexo cannot write to $shown (" 60
sleep 6
[ "$(grep -c "could not be saved" "$work/vexo.out")" -eq 1 ] || fail "the refused save was said more than once"
rm "$folder"
mv "$folder.away" "$folder"
await "$work/vexo.out" "Saved keybindings for Wukong" 30
grep -qF '"evtCastSpell1":"[k]"' "$folder/wukong.json" || fail "wukong.json does not hold the game's binding: $(cat "$folder/wukong.json")"
[ "$(cat "$folder/ahri.json")" = "$ahri_before" ] || fail "the game of the champion swapped to changed ahri.json"
kept=("$folder"/history/wukong.*.json)
[ ${#kept[@]} -eq 1 ] && [ "$(cat "${kept[0]}")" = "$wukong_before" ] ||
  fail "the history of wukong.json is not the one set replaced: $(ls "$folder/history")"
echo "wine e2e: a last-second swap, a failed launch reconnected and a refused save: Wukong's game saved once the folder takes it"

# The log is quiet: what a poll repeats is written when it changes.
repeated=$(sed -e 's/^[0-9/]* [0-9:]* //' "$work/vexo.err" | uniq -d)
[ -z "$repeated" ] || fail "records repeated in a row: $repeated"
grep -qF "the client's phase: GameStart" "$work/vexo.err" || fail "a phase is not logged by its own name"
echo "wine e2e: the log names each phase once, and repeats nothing"

# A client started while vexo follows none is found within 2 seconds of its
# process showing in the listing. Its champion select as a real one plays:
# a hover (no set for it), then the lock-in of the champion hovered, which
# only the pick action's completion tells; its set goes out within 300 ms
# of the lock-in, and the game starts a second later.
kill -9 "$third_pid" "$third_client_pid"
start_simulator fifth "$posix/vexo-client-simulator" --scenario "$work/again.json" --show-patches --control
await "$work/fifth.out" "control: " 5
fifth_control=$(sed -n 's/^control: //p' "$work/fifth.out")
sleep 3  # vexo has lost the client before: it follows none
now_ms() { date +%s%3N; }
start_client fifth
until pgrep -f -- "--app-port=$fifth_port" >/dev/null; do sleep 0.02; done
shown_at=$(now_ms)
until curl -sf "${fifth_control}requests" | grep -q '"path"'; do
  [ $(($(now_ms) - shown_at)) -lt 10000 ] || fail "the client started was not reached in 10 s"
  sleep 0.02
done
first_at=$(curl -sf "${fifth_control}requests" | python3 -c 'import json,sys; print(json.load(sys.stdin)[0]["atMs"])')
found_ms=$((first_at - shown_at))
[ "$found_ms" -le 2000 ] || fail "the client was reached ${found_ms} ms after its process showed"
await "$work/fifth.out" "stream: 1 subscribed" 10
curl -sf -X POST --data 103 "${fifth_control}hover" >/dev/null || fail "the control interface refused the hover"
sleep 1.5
! grep -qF "received bindings" "$work/fifth.out" || fail "a set went out for a champion only hovered"
locked_at=$(now_ms)
curl -sf -X POST --data 103 "${fifth_control}champion" >/dev/null || fail "the control interface refused the lock-in"
sleep 1
curl -sf -X POST --data GameStart "${fifth_control}phase" >/dev/null || fail "the control interface refused the phase"
patched_at=$(curl -sf "${fifth_control}requests" |
  python3 -c 'import json,sys; print(next((r["atMs"] for r in json.load(sys.stdin) if r["method"] == "PATCH"), 0))')
[ "$patched_at" -gt 0 ] || fail "the game started without the set of the champion locked in"
set_ms=$((patched_at - locked_at))
[ "$set_ms" -le 300 ] || fail "the set went out ${set_ms} ms after the lock-in"
! grep -qF "did not tell of champion" "$work/vexo.err" || fail "the heartbeat found a pick the stream told"
echo "wine e2e: a client started is reached in ${found_ms} ms; a hover then its lock-in gets its set in ${set_ms} ms, before the game starts"

# vexo started while a game runs, here as Ahri (a game of its own id: the
# one vexo saved before is known as over): no set went out for it, so
# Ahri's set stays, and the player is told why and how to keep the game's
# keys. In the next champion select, Annie's set names two events, one of
# them empty: both go out, the empty one unbinding its key. Her game ends
# while the sets folder cannot be written, and vexo is killed while the
# save waits: the next vexo writes it, a set of some events still.
kill -9 "$fifth_pid" "$fifth_client_pid" "$vexo_pid"
exec 3>&-
ahri_before=$(cat "$folder/ahri.json")
printf '%s' '{"GameEvents":{"evtCastSpell1":"[n]","evtCastSpell4":""}}' >"$folder/annie.json"
cat >"$work/midgame.json" <<'JSON'
[
  {"phase": "InProgress", "game": 6021459999, "champion": 103, "seconds": 45, "bindings": {"evtCastSpell1": "[o]"}},
  {"phase": "EndOfGame", "seconds": 12},
  {"phase": "ChampSelect", "champion": 1, "seconds": 10},
  {"phase": "InProgress", "seconds": 6, "bindings": {"evtCastSpell3": "[j]"}},
  {"phase": "EndOfGame", "seconds": 600}
]
JSON
mkfifo "$work/console2"
VEXO_DATADRAGON_URL="$catalogue_static" wine "$win/vexo.exe" <"$work/console2" >"$work/vexo2.out" 2>"$work/vexo2.err" &
staging_track $!
vexo2_pid=$!
disown "$vexo2_pid"
exec 4>"$work/console2"
await "$work/vexo2.out" "vexo $version is running." 30
start_simulator fourth "$posix/vexo-client-simulator" --scenario "$work/midgame.json" --show-patches
start_client fourth
await "$work/vexo2.out" "The key bindings of your Ahri game were not saved over Ahri's set: vexo did not send that set before the game, so the client's keys may be another champion's. To keep them, type Ahri in this window." 90
[ "$(cat "$folder/ahri.json")" = "$ahri_before" ] || fail "a game vexo did not set up was saved over ahri.json"
echo "wine e2e: a game vexo did not set up leaves the champion's set alone, and says so"
# Typed then, with a file where the history should be: the set it would
# replace cannot be kept, so nothing is written.
mv "$folder/history" "$folder/history.away"
: >"$folder/history"
printf 'Ahri\n' >&4
await "$work/vexo2.out" "Not saved: vexo cannot write to $shown\\history (" 10
[ "$(cat "$folder/ahri.json")" = "$ahri_before" ] || fail "a set the history could not keep was replaced"
rm "$folder/history"
mv "$folder/history.away" "$folder/history"
echo "wine e2e: a set the history cannot keep is not replaced"
await "$work/fourth.out" "received bindings: evtCastSpell1=[n] evtCastSpell4= ..." 30
mv "$folder" "$folder.away"
: >"$folder"
await "$work/vexo2.out" "If vexo is closed first, they are saved when vexo starts again." 60
echo "wine e2e: an empty event of a set goes out unbound"
kill -9 "$vexo2_pid"
exec 4>&-
rm "$folder"
mv "$folder.away" "$folder"
VEXO_DATADRAGON_URL="$catalogue_static" wine "$win/vexo.exe" </dev/null >"$work/vexo3.out" 2>"$work/vexo3.err" &
staging_track $!
disown $!
await "$work/vexo3.out" "vexo was closed before it could save the key bindings of your Annie game; it kept them, and saves them now." 30
await "$work/vexo3.out" "Saved keybindings for Annie" 20
[ "$(cat "$folder/annie.json")" = '{"GameEvents":{"evtCastSpell1":"[n]","evtCastSpell3":"[j]","evtCastSpell4":""}}' ] ||
  fail "annie.json is not the set of two events with the game's change: $(cat "$folder/annie.json")"
echo "wine e2e: a game's save that waited for the disk when vexo was killed is written by the next vexo"

# Swiftplay: the lobby picks Ahri (middle) and Annie (bottom); the game
# gives Annie in a champion select of a second. Her set is in the client
# before the game launches, with the stream up and by polling alone (its
# look every second from the match found needs the second after its
# work: 1.3 s), and her game is saved. Then a champion select no look saw:
# her set goes out as the game launches; a game that took it is saved, and
# one whose end gives back the keys before it (Ahri's, sent as the queue
# started) is not saved over Annie's set, and the player is told.
kill -9 "$fourth_pid" "$fourth_client_pid"
printf '%s' '{"GameEvents":{"evtCastSpell1":"[a]","evtCastSpell2":"[w]"}}' >"$folder/ahri.json"
printf '%s' '{"GameEvents":{"evtCastSpell1":"[n]","evtCastSpell2":"[w]"}}' >"$folder/annie.json"
start_simulator swift "$posix/vexo-client-simulator" --scenario lobby --show-patches --control
await "$work/swift.out" "control: " 5
swift_control=$(sed -n 's/^control: //p' "$work/swift.out")
ctl() { curl -sf -X POST --data-binary "$2" "${swift_control}$1" >/dev/null || fail "the control interface refused $1 $2"; }
# The sets the client took so far whose spell 1 is KEY.
taken() {
  curl -sf "${swift_control}requests" | python3 -c '
import json, sys
print(sum(1 for r in json.load(sys.stdin) if r["method"] == "PATCH" and "\"evtCastSpell1\":\"" + sys.argv[1] + "\"" in r["body"]))' "$1"
}
ctl lobby "480 103:MIDDLE 1:BOTTOM"
start_client swift
await "$work/vexo3.out" "Swiftplay: Ahri (middle) and Annie (bottom); vexo sends the set of the one the game gives you." 30
await "$work/swift.out" "stream: 1 subscribed" 20
# One Swiftplay game from the lobby: the queue (Ahri's set, the first
# pick's, goes out as it starts), then a champion select of SECONDS giving
# Annie (none: no champion select), the launch. Checks that Annie's set
# went out before the launch when the champion select lasted.
queue_and_launch() {
  local seconds=$1 ahri_sets annie_sets
  ahri_sets=$(taken "[a]")
  annie_sets=$(taken "[n]")
  ctl phase Matchmaking
  for _ in $(seq 150); do [ "$(taken "[a]")" -gt "$ahri_sets" ] && break; sleep 0.1; done
  [ "$(taken "[a]")" -gt "$ahri_sets" ] || fail "the first pick's set did not go out as the queue started"
  sleep 2
  ctl phase ReadyCheck
  sleep 2
  ctl given "1 BOTTOM"
  if [ "$seconds" != none ]; then
    ctl phase ChampSelect
    sleep "$seconds"
    [ "$(taken "[n]")" -gt "$annie_sets" ] || fail "the game launched without the set of the champion given, its champion select having lasted $seconds s"
  fi
  ctl phase GameStart
  for _ in $(seq 100); do [ "$(taken "[n]")" -gt "$annie_sets" ] && break; sleep 0.1; done
  [ "$(taken "[n]")" -eq $((annie_sets + 1)) ] || fail "Annie's set went out $(($(taken "[n]") - annie_sets)) times, not once"
  sleep 2
  ctl phase InProgress
  sleep 3
}
# The game's end, its save with spell 1 on KEY, and the next lobby.
saved_after() {
  ctl game-event "evtCastSpell1
$1"
  ctl phase EndOfGame
  saves=$((saves + 1))
  for _ in $(seq 300); do [ "$(grep -c "Saved keybindings for Annie" "$work/vexo3.out")" -ge $((saves + 1)) ] && break; sleep 0.1; done
  [ "$(grep -c "Saved keybindings for Annie" "$work/vexo3.out")" -eq $((saves + 1)) ] || fail "Annie's game was not saved"
  grep -qF "\"evtCastSpell1\":\"$1\"" "$folder/annie.json" || fail "annie.json does not hold the game's key: $(cat "$folder/annie.json")"
  printf '%s' '{"GameEvents":{"evtCastSpell1":"[n]","evtCastSpell2":"[w]"}}' >"$folder/annie.json"
  sleep 3
  ctl phase Lobby
  sleep 12  # a poll in the lobby, every 10 s, sees it
}
# The earlier Annie game's save, kept across vexo's end, counts once.
saves=$(($(grep -c "Saved keybindings for Annie" "$work/vexo3.out") - 1))
queue_and_launch 1
saved_after "[z]"
echo "wine e2e: Swiftplay, the stream up: a champion select of a second gets the given pick's set before the launch, and the game is saved"
ctl stream off
await "$work/swift.out" "stream: 0 subscribed" 5
queue_and_launch 1.3
saved_after "[y]"
echo "wine e2e: Swiftplay, polling alone: a champion select of 1.3 s gets the given pick's set before the launch, and the game is saved"
ctl stream on
await "$work/swift.out" "stream: 1 subscribed" 30
queue_and_launch none
grep -qF "the game's champion Annie is told only as the game launches: sending its set now" "$work/vexo3.err" ||
  fail "the set of a champion select nobody saw did not go out as the game launched"
saved_after "[x]"
echo "wine e2e: Swiftplay, a champion select nobody saw: the set goes out as the game launches, and the game is saved"
annie_before=$(cat "$folder/annie.json")
queue_and_launch none
# The game read its keys before the set came: its end writes back Ahri's
# on spell 1, beside the player's change of spell 3.
ctl game-event "evtCastSpell1
[a]"
ctl game-event "evtCastSpell3
[j]"
ctl phase EndOfGame
await "$work/vexo3.out" "The key bindings of your Annie game were not saved over Annie's set: the game started on the keys before the set vexo sent as it launched. To keep this game's keys for Annie, type Annie in this window." 30
sleep 3
[ "$(cat "$folder/annie.json")" = "$annie_before" ] || fail "a game that did not take its set was saved over annie.json: $(cat "$folder/annie.json")"
[ "$(grep -c "Saved keybindings for Annie" "$work/vexo3.out")" -eq $((saves + 1)) ] || fail "a game that did not take its set was saved"
echo "wine e2e: Swiftplay, a set sent at the launch that the game did not take: not saved over the champion's set, and the player told"
