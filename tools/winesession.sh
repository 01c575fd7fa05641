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
WINE_SESSION="$BUILD/.wine.session" # "DISPLAY XVFB-PID" of the shared display, written once the session runs
WINE_HOLDER="$BUILD/.wine.holder"   # process group of the program that holds the desktop open
WINE_HOLDER_UP="$WINEPREFIX/drive_c/tavilon-holder-up"
WINE_RUN="${WINE_RUN:-$ROOT/cmake/wine-run}"

# A process runs when it exists and is not a zombie: a holder or display that died stays one until its
# parent (often an init that reaps late, or never) collects it.
wine_alive() {
  local stat
  [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null && stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  stat="${stat##*) }"
  [ "${stat:0:1}" != Z ] && [ "${stat:0:1}" != X ]
}
wine_holder_alive() { [ -f "$WINE_HOLDER" ] && wine_alive "$(cat "$WINE_HOLDER")"; }

# Starts the shared display and the desktop holder unless both run; called holding the shared lock.
# A failed start leaves nothing of its own running.
wine_session_start() {
  (
    flock 8
    local display="" pid="" fresh=""
    [ -f "$WINE_SESSION" ] && read -r display pid <"$WINE_SESSION" || true
    if wine_alive "$pid" && wine_holder_alive && [ -f "$WINE_HOLDER_UP" ]; then exit 0; fi
    rm -f "$WINE_SESSION"
    if ! wine_alive "$pid"; then
      local fdfile="$BUILD/.wine.displayfd" pidfile="$BUILD/.wine.xvfb-pid"
      rm -f "$fdfile" "$pidfile"
      setsid sh -c 'echo $$ >"$0"; exec Xvfb -displayfd 9 -screen 0 1600x1200x24 -nolisten tcp -ac 9>"$1"' \
        "$pidfile" "$fdfile" </dev/null >/dev/null 2>&1 7>&- 8>&- &
      for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.1; done
      if [ ! -s "$fdfile" ]; then
        wine_alive "$(cat "$pidfile" 2>/dev/null)" && kill "$(cat "$pidfile")" 2>/dev/null || true
        echo "Xvfb did not start" >&2
        exit 1
      fi
      display=":$(tr -dc 0-9 <"$fdfile")" pid="$(cat "$pidfile")" fresh=1
    fi
    # A Wine program that lives as long as the session keeps its desktop (explorer.exe) open. Else the
    # desktop closes whenever no program runs, and the test that starts it again leaves explorer.exe
    # holding that test's output: ctest then waits until every other Wine program has ended.
    # It marks a file (C:\tavilon-holder-up) once it runs: the session is used only then, so that no test
    # starts the desktop. When the program ends, its whole process group goes with it, so a live group
    # means a live holder.
    [ -f "$WINE_HOLDER" ] && kill -- -"$(cat "$WINE_HOLDER")" 2>/dev/null || true
    rm -f "$WINE_HOLDER_UP" "$WINE_HOLDER"
    DISPLAY="$display" TAV_NO_WM=1 setsid sh -c \
      'echo $$ >"$0"; sleep infinity | { "$1" --prefix "$2" cmd /c "type nul >C:\tavilon-holder-up & pause"; kill 0; }' \
      "$WINE_HOLDER" "$WINE_RUN" "$WINEPREFIX" </dev/null >/dev/null 2>&1 7>&- 8>&- &
    for _ in $(seq 3000); do
      [ -f "$WINE_HOLDER_UP" ] && break
      # The holder's group is gone: Wine ended without starting.
      [ -s "$WINE_HOLDER" ] && ! wine_holder_alive && break
      sleep 0.1
    done
    if [ ! -f "$WINE_HOLDER_UP" ] || ! wine_holder_alive; then
      [ -s "$WINE_HOLDER" ] && kill -- -"$(cat "$WINE_HOLDER")" 2>/dev/null || true
      rm -f "$WINE_HOLDER" "$WINE_HOLDER_UP"
      if [ -n "$fresh" ]; then
        wineserver -k >/dev/null 2>&1 || true
        kill "$pid" 2>/dev/null || true
        rm -f "$BUILD/.wine.displayfd" "$BUILD/.wine.xvfb-pid"
      fi
      echo "Wine did not start" >&2
      exit 1
    fi
    echo "$display $pid" >"$WINE_SESSION"
  ) 8>>"$BUILD/.wine.start"
}

# Stops the shared wineserver, the desktop holder and the display, whatever of them runs; called holding
# the exclusive lock.
wine_session_stop() {
  local display="" pid=""
  [ -f "$WINE_SESSION" ] && read -r display pid <"$WINE_SESSION" || true
  [ -n "$pid" ] || pid="$(cat "$BUILD/.wine.xvfb-pid" 2>/dev/null || true)"
  wineserver -k >/dev/null 2>&1 || true
  [ -f "$WINE_HOLDER" ] && kill -- -"$(cat "$WINE_HOLDER")" 2>/dev/null || true
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -f "$WINE_SESSION" "$BUILD/.wine.displayfd" "$BUILD/.wine.xvfb-pid" "$WINE_HOLDER" "$WINE_HOLDER_UP"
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
  local rc=0 display="" pid=""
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
  read -r display pid <"$WINE_SESSION"
  # The session's display has no window manager (cmake/wine-run: TAV_NO_WM).
  DISPLAY="$display" TAV_NO_WM=1 "$WINE_RUN" --prefix "$WINEPREFIX" cmd /c exit >/dev/null 2>&1 7>&- || true
  wineserver -p >/dev/null 2>&1 7>&- || true
  DISPLAY="$display" TAV_NO_WM=1 "$@" 7>&- || rc=$?
  trap - INT HUP TERM
  wine_leave
  return $rc
}
