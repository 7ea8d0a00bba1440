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

state=$(mktemp -d)
stop_agents() {
    "$top/scripts/demo-agents.sh" stop "$state/demo.env" >/dev/null 2>&1 || true
    rm -rf "$state"
}
trap stop_agents EXIT
trap 'exit 130' INT TERM
# Prints "switch ADDR router ADDR community NAME".
if ! line=$(PEERS_OWNER_PID=$$ "$top/scripts/demo-agents.sh" start "$state/demo.env"); then
    echo "The simulated switch and router did not start." >&2
    exit 1
fi
read -r _ switch _ router _ community <<< "$line"
args=(-switch "$switch:2:$community" -router "$router:2:$community" "$@")
echo "Demo: the desktop program maps a simulated 48-port switch and its router (snmpsim on loopback)"
echo "+ VantoqFUI ${args[*]}"
"$program" "${args[@]}"
