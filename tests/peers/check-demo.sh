#!/usr/bin/env bash
# ctest "demo_agents": scripts/demo-agents.sh starts a switch and a router that answer,
# and stops them again. Usage: check-demo.sh STATEFILE
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/tests/peers/lib.sh"
peers_load_env "$PEERS_DIR/peers.env"
state=$1
trap '"$top/scripts/demo-agents.sh" stop "$state"' EXIT
"$top/scripts/demo-agents.sh" start "$state"
get() { snmpget -v2c -c "$PEER_COMMUNITY" -t 2 -r 1 -Oqv "$1" 1.3.6.1.2.1.1.5.0; }
[ "$(get "$DEMO_SWITCH_ADDR")" = '"sim-stack48"' ] || peers_die "demo switch does not answer"
[ "$(get "$DEMO_ROUTER_ADDR")" = '"sim-router"' ] || peers_die "demo router does not answer"
"$top/scripts/demo-agents.sh" stop "$state"
trap - EXIT
for addr in "$DEMO_SWITCH_ADDR" "$DEMO_ROUTER_ADDR"; do
    ! peers_udp_in_use "$addr" || peers_die "$addr:161 still in use after stop"
done
echo "demo agents start, answer and stop"
