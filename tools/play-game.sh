#!/usr/bin/env bash
# Development only: plays one paid game in the real program from the keyboard, as a person at a
# laptop would, and shows the game-log lines of the whole road. It starts an Xvfb of its own,
# runs tools/run-game.sh on it (the simulated VIO board is plugged in) and types with xdotool:
# coins ("5") until the credit pays a game, a start ("1"), then the run keys ("2" right, "1" left,
# held in turn) until the runner has fallen and the laser ends the game; then it waits for the
# award to be paid by the simulated dispensers and attract to return, and stops the game.
# PLAY_COINS (default 4) coins are inserted; PLAY_SECONDS (default 150) bounds the whole run.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${ZQ_BUILD_DIR:-$ROOT/build}
LOG=$BUILD/stage/zquser/gamelog.txt
COINS=${PLAY_COINS:-4}
SECONDS_MAX=${PLAY_SECONDS:-150}
"$ROOT/tools/install-deps.sh"

# An X server of our own (the first free display from :90): the keys go to the game's window
# and nowhere else.
n=90
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
export DISPLAY=":$n"
cleanup() { kill "$XVFB_PID" 2>/dev/null || true; }
trap cleanup EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done

mkdir -p "$(dirname "$LOG")"
START=$( [ -f "$LOG" ] && wc -l < "$LOG" || echo 0)
new_lines() { tail -n +"$((START + 1))" "$LOG" 2>/dev/null || true; }
seen() { new_lines | grep -q "$1"; }
hold() { xdotool keydown "$1"; sleep "$2"; xdotool keyup "$1"; }

ZQ_RUN_SECONDS=$SECONDS_MAX "$ROOT/tools/run-game.sh" > "$BUILD/play-game.out" 2>&1 &
RUN_PID=$!
deadline=$((SECONDS + SECONDS_MAX))
until seen "First frame"; do
  if [ $SECONDS -ge $deadline ] || ! kill -0 "$RUN_PID" 2>/dev/null; then
    echo "play-game: the game did not start (see $BUILD/play-game.out)"; exit 1
  fi
  sleep 1
done
sleep 3
xdotool mousemove 640 360
for _ in $(seq "$COINS"); do hold 5 0.2; sleep 0.3; done
sleep 2
hold 1 0.3
# Run right and left in turn until the game has ended.
key=2
until seen "GameEnd()" || [ $SECONDS -ge $deadline ]; do
  hold "$key" 3
  key=$([ "$key" = 2 ] && echo 1 || echo 2)
  sleep 2
done
until seen "attract again" || [ $SECONDS -ge $deadline ]; do sleep 1; done
sleep 3
# The game's own orderly end: the run's `timeout` passes the request on.
pkill -TERM -P "$RUN_PID" 2>/dev/null || true
wait "$RUN_PID" || true

echo "The road in the game log ($LOG):"
new_lines | grep -E "DevBoardStart|GameFlowProcRun|GameEnd\(\)|DevBoard: dispenser|GameFlowProcExit|GAME_DONE|disconnected|Program stopped" || true
if seen "attract again" && new_lines | grep -q "0 to pay"; then
  echo "play-game: a whole paid game was played, paid out, and attract returned."
else
  echo "play-game: the road was not completed (see the log)."
  exit 1
fi
