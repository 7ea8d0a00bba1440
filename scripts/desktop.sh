#!/usr/bin/env bash
# Builds the desktop program VantoqFUI and starts it with the given arguments.
#
# With --demo first it starts the simulated switch and router of scripts/demo-agents.sh
# (snmpsim on loopback, serving the .snmprec files under tests/data/devices; needs root
# for port 161), opens the window with a run against them and stops them once the
# window has closed. Either way it needs a display.
#   scripts/desktop.sh [--demo] [VantoqFUI arguments...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" >/dev/null
build="$top/build-run"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTRANE_TESTS=OFF -DVELTRANE_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target VantoqFUI >/dev/null
program="$build/FUI/VantoqFUI"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "VantoqFUI needs a display (X11, or Wayland through XWayland)." >&2
    exit 1
fi
if [ "${1:-}" != "--demo" ]; then
    exec "$program" "$@"
fi
shift

. "$top/scripts/demo-session.sh"
trap demo_stop EXIT
trap 'exit 130' INT TERM
if ! demo_start; then
    echo "The simulated switch and router did not start." >&2
    exit 1
fi
args=(-switch "$demo_switch" -router "$demo_router" "$@")
echo "Demo: the desktop program maps a simulated 48-port switch and its router (snmpsim on loopback)"
echo "+ VantoqFUI ${args[*]}"
"$program" "${args[@]}"
