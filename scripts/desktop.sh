#!/usr/bin/env bash
# Builds the desktop program VantoqFUI and starts it with the given arguments.
#
# With --demo first it starts the simulated switch and router of scripts/demo-agents.sh
# (snmpsim on loopback, serving the .snmprec files under tests/data/devices; needs root
# for port 161), opens the window with a run against them and stops them once the
# window has closed. The agents and the window run in a network namespace of their own
# with loopback only, so the window's name look-ups of the simulated clients stay on the
# machine. Either way it needs a display.
#   scripts/desktop.sh [--demo] [VantoqFUI arguments...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-run"
program="$build/FUI/VantoqFUI"
# Set for the demo's second start inside its private network, which builds nothing.
if [ "${VELTRANE_DEMO_NET:-}" != private ]; then
    "$top/scripts/setup.sh" >/dev/null
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTRANE_TESTS=OFF -DVELTRANE_BENCH=OFF >/dev/null
    cmake --build "$build" -j "$(nproc)" --target VantoqFUI >/dev/null
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "VantoqFUI needs a display (X11, or Wayland through XWayland)." >&2
    exit 1
fi
if [ "${1:-}" != "--demo" ]; then
    exec "$program" "$@"
fi
shift

. "$top/scripts/demo-session.sh"
if [ "${VELTRANE_DEMO_NET:-}" != private ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "The demo needs root: its simulated agents bind port 161 in a network of their own." >&2
        exit 1
    fi
    # X11 and Wayland sockets are files and reach into the private network; a display
    # over TCP (ssh -X) does not.
    case "${DISPLAY:-}" in
    ''|:*|unix:*) ;;
    *)
        echo "The demo runs without a network and cannot reach the display $DISPLAY;" \
             "start it from a local X11 or Wayland session." >&2
        exit 1
        ;;
    esac
    export VELTRANE_DEMO_NET=private
    status=0
    demo_private_net "$0" --demo "$@" || status=$?
    exit "$status"
fi
trap demo_stop EXIT
trap 'exit 130' INT TERM
if ! demo_start; then
    echo "The simulated switch and router did not start." >&2
    exit 1
fi
args=(-switch "$demo_switch" -router "$demo_router" "$@")
echo "Demo: the desktop program maps a simulated 48-port switch and its router (snmpsim on loopback," \
     "in a network of their own: the clients' name look-ups find no route)"
echo "+ VantoqFUI ${args[*]}"
"$program" "${args[@]}"
