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

state=$(mktemp -d)
stop_agents() {
    "$top/scripts/demo-agents.sh" stop "$state/demo.env" >/dev/null 2>&1 || true
    rm -rf "$state"
}
trap stop_agents EXIT
trap 'exit 130' INT TERM
# The agents belong to this script: should it die without stopping them, the next
# start removes them. Prints "switch ADDR router ADDR community NAME".
if ! line=$(PEERS_OWNER_PID=$$ "$top/scripts/demo-agents.sh" start "$state/demo.env"); then
    echo "The simulated switch and router did not start." >&2
    exit 1
fi
read -r _ switch _ router _ community <<< "$line"
args=(-switch "$switch:2:$community" -router "$router:2:$community" -verbose -neighbr)
echo "Demo: mapping a simulated 48-port switch and its router (snmpsim on loopback)"
echo "+ VantoqCon ${args[*]}"
"$program" "${args[@]}"
