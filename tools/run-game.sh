#!/usr/bin/env bash
# Installs what is missing, builds the game (only what it needs: no tests, no benchmarks), puts
# the data set into the build's install folder (build/stage) and runs the game there (under Xvfb
# when there is no display) as a development run: the simulated VIO board is plugged in and the
# keyboard works it (README, "On a fresh Debian 12 machine"). Arguments go to the game.
#
# The game runs its start-up and then steps frames until it is asked to end: by a reboot code
# (its own exit status, 222 to 226) or by a termination request (Ctrl-C or kill: the queued saves
# are written, the game log ends with "Program stopped by ..." and the status is 255).
# ZQ_RUN_SECONDS=N ends it after N seconds through `timeout` (status 124). At the end the script
# says where the game log is (build/stage/zquser/gamelog.txt), how the game ended and how long its
# start-up took. One game runs on an install at a time: while one runs there, a second run stages
# nothing and ends with the staging's message.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${ZQ_BUILD_DIR:-$ROOT/build}
"$ROOT/tools/install-deps.sh"
ZQ_BUILD_TARGETS="game packs sounds floormaps movies windnoise manifesttool" "$ROOT/tools/build.sh"
STAGE=$BUILD/stage
LOG=$STAGE/zquser/gamelog.txt
"$ROOT/tools/stage-data.sh" "$BUILD"
# This run's lines start after what earlier runs left in the log.
LOG_START=$( [ -f "$LOG" ] && wc -l < "$LOG" || echo 0)

export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
RUN=("$BUILD/game" "$@")
if [ -n "${ZQ_RUN_SECONDS:-}" ]; then
  # One request, to the game only (without --foreground timeout sends a second one to its
  # process group, which reaches the game again while it is stopping).
  RUN=(timeout --foreground "$ZQ_RUN_SECONDS" "${RUN[@]}")
fi
# Without a display the script starts an Xvfb of its own (it picks a free display and prints it
# once it is ready) and stops it, by its process id, when the script ends.
XVFB_PID=""
XVFB_DIR=""
stop_xvfb() {
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
  if [ -n "$XVFB_DIR" ]; then rm -rf "$XVFB_DIR"; fi
}
trap stop_xvfb EXIT
if [ -z "${DISPLAY:-}" ]; then
  XVFB_DIR=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$XVFB_DIR/number" </dev/null \
    >"$XVFB_DIR/log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    if [ -s "$XVFB_DIR/number" ] || ! kill -0 "$XVFB_PID" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ ! -s "$XVFB_DIR/number" ]; then
    echo "run-game: Xvfb did not start:" >&2
    cat "$XVFB_DIR/log" >&2
    exit 1
  fi
  export DISPLAY=":$(tr -d '[:space:]' < "$XVFB_DIR/number")"
  echo "run-game: no display was set: the game runs on an Xvfb of its own, DISPLAY=$DISPLAY"
  echo "  (keys from another shell: DISPLAY=$DISPLAY xdotool key 5; pictures: ZQ_SCREENSHOT_SECONDS)"
fi
# The build runs on the simulated USB bus: the game plugs in the simulated VIO board at start-up
# and the keyboard works its switches.
echo "Development run: keys 5 6 7 coins, 9 service, F2 test, 1 or left arrow start/left,"
echo "2 or right arrow right/select, up and down arrows."
# Ctrl-C goes to the game (it ends through its own handler); the script stays to report.
trap 'true' INT
status=0
"${RUN[@]}" || status=$?
trap - INT

case $status in
  0) how="it ended by itself" ;;
  2) how="another game runs on this install folder, so it did not start" ;;
  222) how="it asked to be restarted" ;;
  223 | 224) how="it asked for the computer to be rebooted" ;;
  225) how="the operator menu ended it at once" ;;
  226) how="it asked for a power cycle" ;;
  124) how="ZQ_RUN_SECONDS=${ZQ_RUN_SECONDS:-} ran out and it was stopped" ;;
  255) how="a termination request or a fatal signal ended it (see the end of the log)" ;;
  *) how="it ended with an unexpected status" ;;
esac
echo
echo "Game log: $LOG"
echo "The game ended with status $status: $how."
first=$(tail -n +"$((LOG_START + 1))" "$LOG" 2>/dev/null | grep -m1 -o "First frame .*" || true)
if [ -n "$first" ]; then
  echo "Start-up: ${first}."
else
  echo "Start-up: no frame was reached (see the log)."
fi
# The board is plugged in before the input layer starts, so it is connected from the first frame
# and the board loop logs nothing about it unless the link is lost.
if tail -n +"$((LOG_START + 1))" "$LOG" 2>/dev/null | grep -q "VIO board disconnected"; then
  echo "The VIO board was lost or missing (see the log's io_vio_loop() lines)."
elif tail -n +"$((LOG_START + 1))" "$LOG" 2>/dev/null | grep -q "DevBoardStart(): simulated VIO board plugged in"; then
  echo "The simulated VIO board was plugged in and stayed connected."
fi
exit "$status"
