#!/usr/bin/env bash
# Puts the data set into a build's install folder (BUILD/stage): the data folder, the FreeType
# fonts of the Debian package fonts-dejavu-core, the resource packs, sound banks, floor maps,
# GLCGZ movies and wind noise the build made, the payment terminal's record types, the version
# file and, once, a development install's key files, and the file test's manifest of what was
# staged ("efilemaps"). The build must have made the targets "packs", "sounds", "floormaps",
# "movies", "windnoise" and "manifesttool". While a game runs on the install folder nothing is
# staged (exit status 1).
# Used by tools/run-game.sh and by the test that runs the game itself.
#   stage-data.sh BUILD
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:?usage: stage-data.sh BUILD}
STAGE=$BUILD/stage
mkdir -p "$STAGE/zquser"
# A game running on this install keeps its data: the game holds the lock of zquser/game.lock for
# as long as it runs, and the staging holds it while it works (so no game starts meanwhile).
LOCK=$STAGE/zquser/game.lock
exec 9>>"$LOCK"
if ! flock -n 9; then
  echo "stage-data: a game (process $(tr -dc '0-9' < "$LOCK")) is running on $STAGE: its data" \
    "is left as it is; end that game first" >&2
  exit 1
fi
rm -rf "$STAGE/data"
cp -r "$ROOT/data" "$STAGE/data"
# The wind noise the build baked (the game maps it at its start rather than baking it).
mkdir -p "$STAGE/data/prod/conf/wind"
cp "$BUILD/wind/windNoise.txt" "$STAGE/data/prod/conf/wind/windNoise.txt"
# The FreeType fonts come from the Debian package fonts-dejavu-core (never copied into the tree).
mkdir -p "$STAGE/data/prod/ttf"
for font in DejaVuSans DejaVuSans-Bold DejaVuSansMono; do
  cp "/usr/share/fonts/truetype/dejavu/$font.ttf" "$STAGE/data/prod/ttf/"
done
# The resource packs the build made from data/src/packs.
mkdir -p "$STAGE/data/t6"
cp "$BUILD"/t6/*.t6 "$STAGE/data/t6/"
# The sound banks' WAV files the build synthesised from data/src/snd.
mkdir -p "$STAGE/data/snd"
cp -r "$BUILD"/snd/*/ "$STAGE/data/snd/"
# The floor maps the build made from data/src/floormaps.
mkdir -p "$STAGE/data/prod/conf/floormaps"
cp "$BUILD"/floormaps/*.tga "$STAGE/data/prod/conf/floormaps/"
# The GLCGZ movies the build made with the movie tool.
mkdir -p "$STAGE/data/glcgz"
cp "$BUILD"/glcgz/*.glcgz2 "$STAGE/data/glcgz/"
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
# The file test's manifest of the staged data set, under the development install's keys, so that
# the game's start-up test and the operator's file test check the staged files. Its paths are
# those the game opens: the install folder the build was configured with, when that is this
# staging folder. The wind noise is left out: the game maps it rather than reading it at its
# start, and bakes it again should it be missing.
MANIFEST_TOOL=$BUILD/tools/manifesttool
if [ ! -x "$MANIFEST_TOOL" ]; then
  echo "stage-data: $MANIFEST_TOOL is missing (build the target manifesttool)" >&2
  exit 1
fi
INSTALL=$(sed -n 's/^ZQ_ROOT:[A-Z]*=//p' "$BUILD/CMakeCache.txt" 2>/dev/null || true)
if [ -z "$INSTALL" ] || [ ! "$INSTALL" -ef "$STAGE" ]; then
  INSTALL=$(cd "$STAGE" && pwd)
fi
rm -rf "$STAGE/efilemaps"
mkdir -p "$STAGE/efilemaps"
"$MANIFEST_TOOL" "$STAGE/zquser/filetestkeys.bin" "$STAGE/efilemaps/data.map" "$INSTALL/data" \
  --skip "$INSTALL/data/prod/conf/wind/windNoise.txt" >/dev/null
