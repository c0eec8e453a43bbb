#!/usr/bin/env bash
# Installs what is missing, builds, puts the data set into the build's install folder
# (build/stage) and runs the game there (under Xvfb when there is no display). Arguments go to
# the game.
#
# The game runs its start-up and then steps frames until it is asked to end: by a reboot code
# (its own exit status, 222 to 226) or by a termination request (Ctrl-C or kill: the queued saves
# are written, the game log ends with "Program stopped by ..." and the status is 255).
# ZQ_RUN_SECONDS=N ends it after N seconds through `timeout` (status 124). The game log is
# build/stage/zquser/gamelog.txt.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${ZQ_BUILD_DIR:-$ROOT/build}
"$ROOT/tools/install-deps.sh"
"$ROOT/tools/build.sh"
STAGE=$BUILD/stage
mkdir -p "$STAGE/zquser"
rm -rf "$STAGE/data"
cp -r "$ROOT/data" "$STAGE/data"
# The payment terminal's record types: a cabinet keeps them in /zq/include, this build in the
# staging folder (tools/build.sh points the build there).
mkdir -p "$STAGE/include"
cp "$ROOT/data/include/bezel8_datatypes.h" "$STAGE/include/"
# The version file lies in the install folder itself.
cp "$ROOT/data/version.txt" "$STAGE/version.txt"
# A development install gets key files of its own (random, readable by their owner only); a
# cabinet's keys are installed with the cabinet, never with the program.
for keyfile in keytable.bin:512 filetestkeys.bin:816; do
  name=${keyfile%%:*}
  size=${keyfile##*:}
  if [ ! -f "$STAGE/zquser/$name" ]; then
    (umask 077 && head -c "$size" /dev/urandom > "$STAGE/zquser/$name")
  fi
done
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
RUN=()
if [ -n "${ZQ_RUN_SECONDS:-}" ]; then
  RUN=(timeout "$ZQ_RUN_SECONDS")
fi
if [ -z "${DISPLAY:-}" ]; then
  exec "${RUN[@]}" xvfb-run -a -s "-screen 0 1280x720x24" "$BUILD/game" "$@"
fi
exec "${RUN[@]}" "$BUILD/game" "$@"
