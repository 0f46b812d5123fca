#!/usr/bin/env bash
# Runs a test program on a private X server with two screens (two X screens; Qt reports a Xinerama
# desktop of Xvfb as one monitor), so that Qt sees two monitors.
set -euo pipefail
for n in $(seq 150 199); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] || { disp=:$n; break; }
done
Xvfb "$disp" -screen 0 800x600x24 -screen 1 640x480x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
trap 'kill $xpid 2>/dev/null || true' EXIT
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X${disp#:} ]] && break; sleep 0.1; done
export DISPLAY=$disp QT_QPA_PLATFORM=xcb ORVANTA_TWO_SCREENS=1
"$@"
