# The shared Wine session of one build folder (sourced by ./run; the interrupt test sources it too).
# Needs ROOT (the checkout), BUILD (the build folder, which holds the locks and the session's files) and
# WINEPREFIX.
#
# The Wine runs of one build folder share one Xvfb display and one wineserver for its prefix, which
# outlive any single run: each run holds a shared lock on $BUILD/.wine.lock while it uses them; the
# first run starts them, and the last one to leave stops them under the exclusive lock. So two
# `./run` calls on one build folder can run at once without ending each other's programs. A run that
# is interrupted (Ctrl+C, a hang-up or kill's default signal) or whose session fails to start leaves
# the same way, and a run that finds the folder unused stops whatever a run killed outright left.

WINE_LOCK="$BUILD/.wine.lock"
WINE_SESSION="$BUILD/.wine.session" # the shared display ("DISPLAY"), written once the session runs
WINE_XVFB="$BUILD/.wine.xvfb-pid"   # "PID TOKEN" of the display, written by it as it starts
WINE_HOLDER="$BUILD/.wine.holder"   # "PID TOKEN": process group of the program that holds the desktop open
WINE_HOLDER_UP="$WINEPREFIX/drive_c/tavilon-holder-up"
WINE_RUN="${WINE_RUN:-$ROOT/cmake/wine-run}"

# The display and the desktop holder each start with a token of their own in their environment
# (TAV_WINE_SESSION), which the file naming them keeps beside their number. Those files outlive their
# processes (a restart, a display that died on its own, a build folder copied elsewhere) and numbers are
# reused: a number is taken for the session's, and signalled, only while its process carries the token.
wine_new_token() { tr -dc 0-9a-f </proc/sys/kernel/random/uuid; }

# wine_ours PID TOKEN [group]: the process runs, carries TOKEN and, with "group", leads its process group.
# A process that died stays a zombie until its parent (often an init that reaps late, or never) collects
# it: a zombie does not run.
wine_ours() {
  local pid="${1:-}" token="${2:-}" group="${3:-}" stat state pgrp environ
  [[ "$pid" =~ ^[1-9][0-9]*$ ]] && [ -n "$token" ] || return 1
  stat="$(cat "/proc/$pid/stat" 2>/dev/null)" || return 1
  read -r state _ pgrp _ <<<"${stat##*) }"
  [ "$state" != Z ] && [ "$state" != X ] || return 1
  [ -z "$group" ] || [ "$pgrp" = "$pid" ] || return 1
  environ="$(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null)" || return 1
  [[ $'\n'"$environ"$'\n' == *$'\n'"TAV_WINE_SESSION=$token"$'\n'* ]]
}

# wine_ours_in FILE [group]: the process that FILE ("PID TOKEN") names is the session's and runs.
wine_ours_in() {
  local pid="" token=""
  [ -f "$1" ] && read -r pid token <"$1" 2>/dev/null || return 1
  wine_ours "$pid" "$token" "${2:-}"
}
wine_holder_alive() { wine_ours_in "$WINE_HOLDER" group; }

# Ends the desktop holder's process group, or the display, named by its file, when it is the session's.
wine_stop_holder() { wine_holder_alive && kill -- -"$(cut -d' ' -f1 "$WINE_HOLDER")" 2>/dev/null || true; }
wine_stop_xvfb() { wine_ours_in "$WINE_XVFB" && kill "$(cut -d' ' -f1 "$WINE_XVFB")" 2>/dev/null || true; }

# Starts the shared display and the desktop holder unless both run; called holding the shared lock.
# A failed start leaves nothing of its own running.
wine_session_start() {
  (
    flock 8
    local display="" fresh=""
    [ -f "$WINE_SESSION" ] && read -r display _ <"$WINE_SESSION" || true
    if [ -n "$display" ] && wine_ours_in "$WINE_XVFB" && wine_holder_alive && [ -f "$WINE_HOLDER_UP" ]; then
      exit 0
    fi
    rm -f "$WINE_SESSION"
    if [ -z "$display" ] || ! wine_ours_in "$WINE_XVFB"; then
      local fdfile="$BUILD/.wine.displayfd"
      rm -f "$fdfile" "$WINE_XVFB"
      TAV_WINE_SESSION="$(wine_new_token)" setsid sh -c \
        'echo "$$ $TAV_WINE_SESSION" >"$0"; exec Xvfb -displayfd 9 -screen 0 1600x1200x24 -nolisten tcp -ac 9>"$1"' \
        "$WINE_XVFB" "$fdfile" </dev/null >/dev/null 2>&1 7>&- 8>&- &
      for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.1; done
      if [ ! -s "$fdfile" ]; then
        wine_stop_xvfb
        rm -f "$fdfile" "$WINE_XVFB"
        echo "Xvfb did not start" >&2
        exit 1
      fi
      display=":$(tr -dc 0-9 <"$fdfile")" fresh=1
    fi
    # A Wine program that lives as long as the session keeps its desktop (explorer.exe) open. Else the
    # desktop closes whenever no program runs, and the test that starts it again leaves explorer.exe
    # holding that test's output: ctest then waits until every other Wine program has ended.
    # It marks a file (C:\tavilon-holder-up) once it runs: the session is used only then, so that no test
    # starts the desktop. When the program ends, its whole process group goes with it, so a live group
    # means a live holder.
    wine_stop_holder
    rm -f "$WINE_HOLDER_UP" "$WINE_HOLDER"
    DISPLAY="$display" TAV_NO_WM=1 TAV_WINE_SESSION="$(wine_new_token)" setsid sh -c \
      'echo "$$ $TAV_WINE_SESSION" >"$0"; sleep infinity | { "$1" --prefix "$2" cmd /c "type nul >C:\tavilon-holder-up & pause"; kill 0; }' \
      "$WINE_HOLDER" "$WINE_RUN" "$WINEPREFIX" </dev/null >/dev/null 2>&1 7>&- 8>&- &
    for _ in $(seq 3000); do
      [ -f "$WINE_HOLDER_UP" ] && break
      # The holder's group is gone: Wine ended without starting.
      [ -s "$WINE_HOLDER" ] && ! wine_holder_alive && break
      sleep 0.1
    done
    if [ ! -f "$WINE_HOLDER_UP" ] || ! wine_holder_alive; then
      wine_stop_holder
      rm -f "$WINE_HOLDER" "$WINE_HOLDER_UP"
      if [ -n "$fresh" ]; then
        wineserver -k >/dev/null 2>&1 || true
        wine_stop_xvfb
        rm -f "$BUILD/.wine.displayfd" "$WINE_XVFB"
      fi
      echo "Wine did not start" >&2
      exit 1
    fi
    echo "$display" >"$WINE_SESSION"
  ) 8>>"$BUILD/.wine.start"
}

# Stops the shared wineserver, the desktop holder and the display, whatever of them runs; called holding
# the exclusive lock.
wine_session_stop() {
  wineserver -k >/dev/null 2>&1 || true
  wine_stop_holder
  wine_stop_xvfb
  rm -f "$WINE_SESSION" "$BUILD/.wine.displayfd" "$WINE_XVFB" "$WINE_HOLDER" "$WINE_HOLDER_UP"
}

# Takes the shared lock of the build folder's Wine runs on fd 7. When no other run holds it, what an
# earlier run left behind (one killed before it could leave) is stopped first.
wine_lock_shared() {
  mkdir -p "$BUILD"
  exec 7>>"$WINE_LOCK"
  if flock -n -x 7; then wine_session_stop; fi
  flock -s 7
}

# Leaves the Wine runs: the last run out stops the session.
wine_leave() {
  flock -u 7
  if flock -n -x 7; then
    wine_session_stop
    flock -u 7
  fi
  exec 7>&-
}

# Runs a command with the shared display and wineserver of this build folder.
with_wine() {
  local rc=0 display=""
  wine_lock_shared
  # An interrupt ends the command (it has the same signal) and then the run, which leaves first.
  trap 'wine_leave; exit 130' INT
  trap 'wine_leave; exit 129' HUP
  trap 'wine_leave; exit 143' TERM
  if ! wine_session_start; then
    trap - INT HUP TERM
    wine_leave
    return 1
  fi
  read -r display _ <"$WINE_SESSION"
  # The session's display has no window manager (cmake/wine-run: TAV_NO_WM).
  DISPLAY="$display" TAV_NO_WM=1 "$WINE_RUN" --prefix "$WINEPREFIX" cmd /c exit >/dev/null 2>&1 7>&- || true
  wineserver -p >/dev/null 2>&1 7>&- || true
  DISPLAY="$display" TAV_NO_WM=1 "$@" 7>&- || rc=$?
  trap - INT HUP TERM
  wine_leave
  return $rc
}
