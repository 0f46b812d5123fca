#!/usr/bin/env bash
# Runs a test program on a private X server with two screens (two X screens; Qt reports a Xinerama
# desktop of Xvfb as one monitor), so that Qt sees two monitors.
set -euo pipefail
export QT_QPA_PLATFORM=xcb ORVANTA_TWO_SCREENS=1
exec "$(dirname "$0")/../common/run-on-xvfb" -screen 0 800x600x24 -screen 1 640x480x24 -- "$@"
