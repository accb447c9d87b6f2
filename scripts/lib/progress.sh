# Word from long steps that would otherwise say nothing for minutes
# (scripts/test, scripts/fuzz). Source it, then:
#
#   quiet_watch SECONDS DESCRIBE COMMAND...
#                       runs COMMAND (a program or a shell function), its
#                       standard output and error passed on line by line;
#                       after each SECONDS without a line, prints how long it
#                       has run and what DESCRIBE, a shell command, says of
#                       where it is ($watched_pid is COMMAND's process,
#                       $watched_last the last line it said). Returns
#                       COMMAND's status.
#   running_tests       a DESCRIBE for ctest: the tests it runs now, each
#                       with how long it has run
#   running_compiles    a DESCRIBE for a build: the files being compiled
#   skipped_tests JUNIT each test of ctest's JUnit report that skipped,
#                       with the reason it gave

quiet_watch() {
  local every=$1 describe=$2 started=$SECONDS line fd
  shift 2
  # Read here, not piped through a loop in a subshell: nothing runs in the
  # background to be killed (and reported by the shell) when COMMAND ends.
  # The exit after it keeps the pipe open until COMMAND ends even when
  # COMMAND sends its output elsewhere (else the shell would run COMMAND in
  # the subshell's place, and the pipe would end at once).
  exec {fd}< <("$@" 2>&1; exit)
  watched_pid=$!
  watched_last=
  while :; do
    if IFS= read -r -t "$every" -u "$fd" line; then
      printf '%s\n' "$line"
      watched_last=$line
    elif [ $? -gt 128 ]; then
      [ -z "$line" ] || printf '%s\n' "$line"  # a line cut by the wait
      printf '   ... %s s in: %s\n' "$((SECONDS - started))" "$(eval "$describe")"
    else
      [ -z "$line" ] || printf '%s\n' "$line"  # a last line without a line feed
      break
    fi
  done
  exec {fd}<&-
  wait "$watched_pid"
}

# REGEX SKIP: of the processes below $watched_pid, the part of each command
# line REGEX matches, less its first SKIP characters, each once on a line
# with the longest time a process of it has run ("NAME (SECONDS s)").
watched_processes() {
  ps -e -o pid=,ppid=,etimes=,args= | awk -v root="$watched_pid" -v pattern="$1" -v skip="$2" '
    { pid[NR] = $1; parent[NR] = $2; age[NR] = $3; line[NR] = $0 }
    END {
      below[root] = 1
      do {
        grew = 0
        for (i = 1; i <= NR; i++) if (!(pid[i] in below) && (parent[i] in below)) { below[pid[i]] = 1; grew = 1 }
      } while (grew)
      for (i = 1; i <= NR; i++) {
        if (!(pid[i] in below) || !match(line[i], pattern)) continue
        name = substr(line[i], RSTART + skip, RLENGTH - skip)
        if (!(name in seconds) || age[i] + 0 > seconds[name] + 0) seconds[name] = age[i]
      }
      for (name in seconds) print name " (" seconds[name] " s)"
    }'
}

running_tests() {
  # ctest starts each test as a process of its own, with the test's name in
  # its --gtest_filter (under Wine, the wrapper, Wine and the program carry
  # the same name). A test of minutes may say how far it is in a file of
  # its name in $VEXO_TEST_PROGRESS.
  local running name said=
  running=$(watched_processes '--gtest_filter=[^ ]+' 15)
  [ -n "$running" ] || { echo "between tests"; return; }
  while IFS= read -r name; do
    local file="${VEXO_TEST_PROGRESS:-/nonexistent}/${name%% (*}"
    [ -s "$file" ] && name="${name%)}, at $(head -1 "$file"))"
    said="${said:+$said, }$name"
  done <<<"$running"
  echo "running $said"
}

running_compiles() {
  local running
  running=$(watched_processes ' -c [^ ]+' 4 | paste -sd, | sed 's/,/, /g')
  running=${running//$PWD\//}
  echo "${running:+compiling }${running:-linking or checking}"
}

skipped_tests() {
  # ctest's JUnit report (--output-junit) marks a skipped test "notrun",
  # with its output: a test that calls GTEST_SKIP prints "FILE:LINE:
  # Skipped" and its reason on the next line; a script that skips (by
  # SKIP_RETURN_CODE) says "skipped: REASON".
  [ -f "$1" ] || return 0
  awk '
    function text(s) {
      gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s); gsub(/&amp;/, "\\&", s)
      return s
    }
    function said() { if (name != "") printf "   skipped %s: %s\n", name, why == "" ? "(it gave no reason)" : why; name = "" }
    /<testcase / {
      said()
      if ($0 ~ /status="notrun"/ && match($0, /name="[^"]*"/)) { name = text(substr($0, RSTART + 6, RLENGTH - 7)); why = ""; next_is_why = 0 }
      next
    }
    name == "" { next }
    { sub(/^[ \t]*<system-out>/, "") }
    next_is_why { why = text($0); next_is_why = 0; next }
    /: Skipped$/ { next_is_why = 1; next }
    /^skipped: / && why == "" { why = text(substr($0, 10)) }
    /<\/testcase>/ { said() }
  ' "$1"
}
