#!/usr/bin/env bash
# Starts or stops the X server shared by the tests of one build folder.
# The display number is chosen by Xvfb itself (-displayfd), so several build
# folders can run their tests at the same time.
set -u
cmd=$1
dir=$2
file="$dir/xvfb.display"
pidfile="$dir/xvfb.pid"
case "$cmd" in
  start)
    if [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then
      exit 0
    fi
    rm -f "$file" "$pidfile"
    if ! command -v Xvfb >/dev/null; then
      echo "Xvfb is not installed" >&2
      exit 1
    fi
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset +extension GLX 3>"$fifo" >/dev/null 2>&1 &
    echo $! > "$pidfile"
    read -r -t 20 num < "$fifo" || { echo "Xvfb did not start" >&2; rm -f "$fifo"; exit 1; }
    rm -f "$fifo"
    echo ":$num" > "$file"
    echo "Xvfb on :$num"
    ;;
  stop)
    if [ -f "$pidfile" ]; then
      kill "$(cat "$pidfile")" 2>/dev/null || true
      rm -f "$pidfile" "$file"
    fi
    ;;
esac
exit 0
