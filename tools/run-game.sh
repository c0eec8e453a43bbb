#!/usr/bin/env bash
# Installs what is missing, builds, puts the data set into the build's install folder
# (build/stage) and runs the game there. Arguments go to the game.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${ZQ_BUILD_DIR:-$ROOT/build}
"$ROOT/tools/install-deps.sh"
"$ROOT/tools/build.sh"
STAGE=$BUILD/stage
mkdir -p "$STAGE/zquser"
rm -rf "$STAGE/data"
cp -r "$ROOT/data" "$STAGE/data"
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x720x24" "$BUILD/game" "$@"
fi
exec "$BUILD/game" "$@"
