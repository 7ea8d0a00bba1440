#!/usr/bin/env bash
# Builds VantoqCon and runs it with the given arguments.
#
# Without arguments it shows a real mapping without any real network: it starts the
# simulated switch and router of scripts/demo-agents.sh (snmpsim on loopback, serving
# the .snmprec files under tests/data/devices), maps them, and stops them again. The
# demo sends nothing beyond loopback, so it scans no subnet and resolves no names.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" >/dev/null
build="$top/build-run"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTRANE_TESTS=OFF -DVELTRANE_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
program="$build/Console/VantoqCon"

if [ $# -gt 0 ]; then
    exec "$program" "$@"
fi

. "$top/scripts/demo-session.sh"
trap demo_stop EXIT
trap 'exit 130' INT TERM
if ! demo_start; then
    echo "The simulated switch and router did not start." >&2
    exit 1
fi
args=(-switch "$demo_switch" -router "$demo_router" -verbose -neighbr)
echo "Demo: mapping a simulated 48-port switch and its router (snmpsim on loopback)"
echo "+ VantoqCon ${args[*]}"
"$program" "${args[@]}"
