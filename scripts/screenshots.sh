#!/usr/bin/env bash
# Pictures of the desktop windows on a real X server (Xvfb, xcb platform), as
# PNG files in BUILD/screenshots. Look at them after changing a window.
#   scripts/screenshots.sh [BUILD] [NAME...]     (BUILD defaults to build-test)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-test}
shift || true
cmake --build "$build" --target FUIScreenshots >/dev/null
tool=$(find "$build" -name FUIScreenshots -type f -perm -u+x | head -n 1)
out="$build/screenshots"
runtime=$(mktemp -d)   # mode 0700, as Qt wants
. "$top/scripts/demo-session.sh"
cleanup() {
    demo_stop
    rm -rf "$runtime"
}
trap cleanup EXIT
# The main window shows a run of the demo's simulated switch and router (snmpsim on
# loopback; root only) when they can be started, else the window as it opens.
demo=
if [ "$(id -u)" -eq 0 ] && command -v snmpsimd >/dev/null &&
   demo_start 2>/dev/null; then
    export VELTRANE_DEMO_SWITCH="$demo_switch" VELTRANE_DEMO_ROUTER="$demo_router"
    demo=1
fi
# libdbus cannot reach a session bus here and would leak while it tries.
XDG_RUNTIME_DIR="$runtime" DBUS_SESSION_BUS_ADDRESS=disabled: QT_QPA_PLATFORM=xcb \
  ASAN_OPTIONS=detect_leaks=0 \
  xvfb-run -a -s "-screen 0 1280x800x24" "$tool" "$out" "$@"
# The README shows the main window after a run: keep that picture in the repository.
if [ -n "$demo" ] && [ -f "$out/main-window.png" ]; then
  mkdir -p "$top/docs"
  cp "$out/main-window.png" "$top/docs/main-window.png"
fi
