#!/bin/bash
# The Wine session of ./run (tools/winesession.sh) in a build folder and prefix of its own: an interrupted run,
# a run whose Wine does not start and a session whose desktop holder died leave nothing of theirs running,
# stale session files never make a run signal a process that is not the session's, and a run for a display
# with a window manager ends beside a session's runs, which have none.
# Usage: wine_session.sh SOURCE_DIR BUILD_DIR
set -u
[ $# -eq 2 ] || { echo "usage: wine_session.sh SOURCE_DIR BUILD_DIR" >&2; exit 2; }
export ROOT="$1" BUILD="$2/wine-session-test" WINEPREFIX="$2/wineprefix-session" TAV_PDF_STANDIN=0
unset DISPLAY
mkdir -p "$BUILD"
# Every process a session starts carries this mark in its environment; this script does not.
mark="tavilon-session-test-$$"

fail() { echo "FAIL $*"; exit 1; }

# The processes of the session: those whose environment holds the mark.
left() {
  local p
  for p in /proc/[0-9]*; do
    { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qx "TAV_SESSION_MARK=$mark" &&
      echo "${p#/proc/}: $({ tr '\0\n' '  ' <"$p/cmdline"; } 2>/dev/null)"
  done
  return 0
}

# Waits up to 30 s for the session's processes to end; fails naming those left.
expect_none_left() {
  local rest=""
  for _ in $(seq 300); do
    rest="$(left)"
    [ -z "$rest" ] && return 0
    sleep 0.1
  done
  fail "$1: processes left running:"$'\n'"$rest"
}

# A run in a session of its own, as a terminal starts it: with_wine and a command. Its exit status goes to
# LOG.rc once it ends. A command started in the background ignores SIGINT, and a shell cannot undo that:
# python3 gives the run the default handling back, as a terminal's foreground run has it. python3 also
# stands for an init that never reaps what it adopts: it takes over the run's orphans (the display and
# the desktop holder) and waits for the run alone, so a holder that died stays a zombie until it ends.
start_run() { # log command...
  local log="$1"; shift
  rm -f "$log.rc"
  TAV_SESSION_MARK="$mark" setsid python3 -c '
import ctypes, os, signal, sys
ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
child = os.fork()
if child == 0:
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    os.execvp(sys.argv[1], sys.argv[1:])
signal.signal(signal.SIGINT, signal.SIG_IGN)
_, status = os.waitpid(child, 0)
sys.exit(os.waitstatus_to_exitcode(status) & 255)' bash -c \
    'log=$1; shift; (set -euo pipefail; source "$ROOT/tools/winesession.sh"; with_wine "$@"); echo $? >"$log.rc"' \
    with_wine "$log" "$@" </dev/null >"$log" 2>&1 &
  echo $!
}

wait_for_file() { # file what
  for _ in $(seq 3000); do [ -e "$1" ] && return 0; sleep 0.1; done
  fail "$2"
}

wait_for_exit() { # log; prints the run's exit status, or "none" when it did not end within 300 s
  for _ in $(seq 3000); do [ -e "$1.rc" ] && break; sleep 0.1; done
  cat "$1.rc" 2>/dev/null || echo none
}

decoys=()
trap 'for p in $(left | cut -d: -f1) "${decoys[@]}"; do kill -9 "$p" 2>/dev/null; done' EXIT

# Runs: exists and is not a zombie (this script reaps its own children only when it waits for them).
runs() {
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  stat="${stat##*) }"
  [ "${stat:0:1}" != Z ]
}

# 1. Ctrl+C sends SIGINT to the terminal's process group while the command (a Wine program) runs.
running="$BUILD/running"
rm -f "$running"
pid=$(start_run "$BUILD/interrupt.log" sh -c 'touch "$0"; sleep infinity | "$1" --prefix "$2" cmd /c pause' \
  "$running" "$ROOT/cmake/wine-run" "$WINEPREFIX")
wait_for_file "$running" "the first run did not start its command: $(cat "$BUILD/interrupt.log")"
[ -n "$(left)" ] || fail "no session process seen while the run is going"
kill -INT -- -"$pid"
rc=$(wait_for_exit "$BUILD/interrupt.log")
[ "$rc" = 130 ] || fail "the interrupted run ended with $rc, not 130: $(cat "$BUILD/interrupt.log")"
expect_none_left "after Ctrl+C"
[ ! -e "$BUILD/.wine.session" ] || fail "the interrupted run left its session file"
echo "ok: an interrupted run stops its session"

# 2. Wine does not start: the run fails at once and stops the display it started.
pid=$(WINE_RUN=/bin/false start_run "$BUILD/nowine.log" true)
rc=$(wait_for_exit "$BUILD/nowine.log")
[ "$rc" != 0 ] || fail "a run whose Wine did not start succeeded"
grep -q "Wine did not start" "$BUILD/nowine.log" || fail "no message: $(cat "$BUILD/nowine.log")"
expect_none_left "after a failed start"
[ ! -e "$BUILD/.wine.session" ] || fail "the failed start left a session file"
echo "ok: a failed start stops what it started"

# 3. A session whose desktop holder died is not reused as it is: the next run starts a holder again, and the
#    last run out stops everything.
rm -f "$running"
first=$(start_run "$BUILD/first.log" sh -c 'touch "$0"; while [ ! -e "$0.end" ]; do sleep 0.1; done' "$running")
wait_for_file "$running" "the first run did not start its command: $(cat "$BUILD/first.log")"
read -r holder _ <"$BUILD/.wine.holder"
kill -9 -- -"$holder"
# Dead once it is a zombie or gone (the first run's stand-in init does not reap it).
for _ in $(seq 300); do
  state="$(cat "/proc/$holder/stat" 2>/dev/null)" || break
  state="${state##*) }"
  [ "${state:0:1}" = Z ] && break
  sleep 0.1
done
second=$(start_run "$BUILD/second.log" sh -c 'cat "$0"' "$BUILD/.wine.holder")
rc=$(wait_for_exit "$BUILD/second.log")
[ "$rc" = 0 ] || fail "the second run failed ($rc): $(cat "$BUILD/second.log")"
newholder=$(tail -n 1 "$BUILD/second.log" | cut -d' ' -f1)
[ -n "$newholder" ] && [ "$newholder" != "$holder" ] || fail "the second run used the dead holder ($holder)"
kill -0 "$newholder" 2>/dev/null || fail "the second run's holder does not run"
touch "$running.end"
rc=$(wait_for_exit "$BUILD/first.log")
[ "$rc" = 0 ] || fail "the first run failed ($rc): $(cat "$BUILD/first.log")"
expect_none_left "after the last run left"
echo "ok: a dead holder is started again, and the last run stops the session"

# 4. The session's files are stale and their numbers now name process groups that are not the session's, as
#    after a restart or in a build folder copied from elsewhere: one without a token, written as an older
#    ./run wrote the files, and one with a token that is not the file's. The next run finds the folder unused
#    and stops what the files name: those groups must survive it, and the run still works.
setsid sleep infinity </dev/null >/dev/null 2>&1 &
plain=$!
TAV_WINE_SESSION=0123abcd setsid sleep infinity </dev/null >/dev/null 2>&1 &
tokened=$!
decoys=("$plain" "$tokened")
echo "$tokened 4567cdef" >"$BUILD/.wine.holder"
echo ":77 $plain" >"$BUILD/.wine.session"
echo "$plain" >"$BUILD/.wine.xvfb-pid"
pid=$(start_run "$BUILD/stale.log" true)
rc=$(wait_for_exit "$BUILD/stale.log")
[ "$rc" = 0 ] || fail "the run after stale session files failed ($rc): $(cat "$BUILD/stale.log")"
runs "$tokened" || fail "the run ended the process group named by the stale holder file"
runs "$plain" || fail "the run ended the process named by the stale display files"
expect_none_left "after the run with stale session files"
echo "ok: stale session files end no process that is not the session's"

# 5. The prefix's window manager flag (cmake/wine-run: TAV_NO_WM) changes both ways while sessions run: a run
#    on a display with a window manager sets it for one, the next session's desktop holder sets it back as the
#    session's wineserver starts, and the same run in that session sets it once more. Each run must end: a
#    wineserver started under wine-run's lock would hold it as long as the session lasts.
for n in 1 2; do
  pid=$(start_run "$BUILD/managed$n.log" sh -c 'unset TAV_NO_WM; exec "$0" --prefix "$1" cmd /c exit' \
    "$ROOT/cmake/wine-run" "$WINEPREFIX")
  rc=$(wait_for_exit "$BUILD/managed$n.log")
  [ "$rc" != none ] || fail "a run with a window manager in session $n hung (300 s) at the prefix's lock"
  [ "$rc" = 0 ] || fail "a run with a window manager in session $n failed ($rc): $(cat "$BUILD/managed$n.log")"
  [ "$(cat "$WINEPREFIX/.tavilon-managed")" = Y ] ||
    fail "the run in session $n left the prefix set for no window manager"
  expect_none_left "after the run with a window manager in session $n"
done
echo "ok: a run for a display with a window manager ends beside a session's runs"
