#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it in a window.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/install-deps.sh"
bash "$root/tools/build.sh" "$root/build" -DQF_BUILD_TESTS=OFF -DQF_BUILD_BENCH=OFF
game="$root/build/game/veltribox"
if [ -z "${DISPLAY:-}" ]; then
  echo "No display (DISPLAY is not set): starting the game under Xvfb, where nobody can see it."
  echo "To play, run this command from a desktop session, or set DISPLAY to an X server."
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$game" "$@"
fi
exec "$game" "$@"
