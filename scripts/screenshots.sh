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
cleanup() {
    "$top/scripts/demo-agents.sh" stop "$runtime/demo.env" >/dev/null 2>&1 || true
    rm -rf "$runtime"
}
trap cleanup EXIT
# The main window shows a run of the demo's simulated switch and router (snmpsim on
# loopback; root only) when they can be started, else the window as it opens.
demo=
if [ "$(id -u)" -eq 0 ] && command -v snmpsimd >/dev/null &&
   line=$(PEERS_OWNER_PID=$$ "$top/scripts/demo-agents.sh" start "$runtime/demo.env" 2>/dev/null); then
    read -r _ switch _ router _ community <<< "$line"
    export VELTRANE_DEMO_SWITCH="$switch:2:$community" VELTRANE_DEMO_ROUTER="$router:2:$community"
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
