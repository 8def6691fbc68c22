#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it in a window on the
# current display. Without a display it says so and starts the game under
# Xvfb, where it runs unseen until it is stopped.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
echo "Checking the packages the build needs..."
bash "$root/tools/install-deps.sh"
echo "Building VELTRIBOX in $root/build ..."
bash "$root/tools/build.sh" "$root/build" -DQF_BUILD_TESTS=OFF -DQF_BUILD_BENCH=OFF
game="$root/build/game/veltribox"
if [ ! -f "$root/build/game/game.unx" ]; then
  echo "The build did not write $root/build/game/game.unx." >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "No display (DISPLAY is not set), so no window can be shown."
  echo "To play: run this command in a desktop session, or point DISPLAY at an X server"
  echo "(for example: Xvfb :1 & DISPLAY=:1 bash tools/run.sh)."
  if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "xvfb-run is not installed either; nothing is started." >&2
    exit 1
  fi
  echo "Starting it under Xvfb now, where nobody can see it; press Ctrl-C to stop."
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$game" "$@"
fi
echo "Starting VELTRIBOX on display $DISPLAY (arrows move and turn, space pauses, enter restarts, escape quits)."
exec "$game" "$@"
