#!/usr/bin/env bash
# Starts or stops the simulated switch and router of the demo (snmpsim on loopback,
# serving tests/data/devices/stack48 and router). Needs root (port 161); sends nothing
# beyond loopback.
#
#   scripts/demo-agents.sh start [STATEFILE]   prints the switch and router addresses
#   scripts/demo-agents.sh stop [STATEFILE]
#
# STATEFILE (default /tmp/veltrane-peers/demo.env) records the run for stop. The agents
# belong to the calling process (PEERS_OWNER_PID to name another): once it has gone,
# the next start removes them even when stop was never called.
set -euo pipefail
. "$(dirname "$0")/../tests/peers/lib.sh"
peers_load_env "$PEERS_DIR/peers.env"
state=${2:-$PEERS_REGISTRY/demo.env}

stop() {
    [ -f "$state" ] || return 0
    local dir
    dir=$(sed -n 's/^PEERS_RUNDIR=//p' "$state")
    [ -n "$dir" ] && peers_stop_rundir "$dir"
    rm -f "$state"
}

case "${1:-}" in
start)
    [ "$(id -u)" -eq 0 ] || peers_die "the simulated agents bind port 161: run as root"
    command -v snmpsimd >/dev/null || peers_die "snmpsimd missing: run scripts/setup.sh"
    peers_acquire demo "${PEERS_OWNER_PID:-$PPID}" "${PEERS_WAIT_SECONDS:-60}" "" \
        "$DEMO_SWITCH_ADDR" "$DEMO_ROUTER_ADDR"
    started=
    on_exit() { [ -n "$started" ] || peers_stop_rundir "$PEERS_RUNDIR"; }
    trap on_exit EXIT
    devices=$PEERS_TOP/tests/data/devices
    peers_sim_device switch "$devices/stack48" --agent-udpv4-endpoint="$DEMO_SWITCH_ADDR:161"
    switch_pid=$PEERS_PID
    peers_sim_device router "$devices/router" --agent-udpv4-endpoint="$DEMO_ROUTER_ADDR:161"
    peers_wait_answer switch "$switch_pid" "$DEMO_SWITCH_ADDR" "$PEER_COMMUNITY" 60
    peers_wait_answer router "$PEERS_PID" "$DEMO_ROUTER_ADDR" "$PEER_COMMUNITY" 60
    peers_ready
    peers_release
    echo "PEERS_RUNDIR=$PEERS_RUNDIR" > "$state"
    started=1
    echo "switch $DEMO_SWITCH_ADDR router $DEMO_ROUTER_ADDR community $PEER_COMMUNITY"
    ;;
stop)
    stop
    ;;
*)
    echo "usage: $0 start|stop [STATEFILE]" >&2
    exit 2
    ;;
esac
