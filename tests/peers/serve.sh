#!/usr/bin/env bash
# Serves one folder of .snmprec files with snmpsim on one loopback address, for a test or
# a benchmark that needs an agent of its own (127.0.0.13 to 127.0.0.20 are free for that;
# see peers.env). Same users, communities and contexts as the fixture's devices.
#
#   tests/peers/serve.sh start DEVICE-DIR ADDR STATEFILE   (as root)
#   tests/peers/serve.sh stop STATEFILE
#
# PEERS_SIM_LOG=0 switches snmpsim's request log off (it doubles the time of a walk).
# The agent belongs to the calling process (or PEERS_OWNER_PID): once that has gone, the
# next start on the same address removes it even without a stop.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
peers_load_env "$PEERS_DIR/peers.env"

case "${1:-}" in
start)
    [ $# -eq 4 ] || peers_die "usage: serve.sh start DEVICE-DIR ADDR STATEFILE"
    src=$(cd "$2" && pwd) addr=$3 state=$4
    [ "$(id -u)" -eq 0 ] || peers_die "snmpsim binds port 161: run as root"
    [[ "$addr" == 127.* || "$addr" == ::1 ]] || peers_die "only loopback addresses: $addr"
    for taken in "$PEER_SWITCH_ADDR" "$PEER_SWITCH_ADDR6" "$PEER_SNMPD_ADDR" "$PEER_QSWITCH_ADDR" \
                 "$PEER_ROUTER_ADDR" "$PEER_SILENT_ADDR" "$PEER_WALK_ADDR" "$PEER_REC_ADDR" \
                 "$PEER_REC_COMPLETED_ADDR" "$PEER_REC_ADDR2" "$DEMO_SWITCH_ADDR" "$DEMO_ROUTER_ADDR"; do
        [ "$addr" != "$taken" ] || peers_die "$addr belongs to the fixture or the demo (see peers.env)"
    done
    community=$PEER_COMMUNITY
    if [ ! -e "$src/$community.snmprec" ]; then
        first=$(ls "$src"/*.snmprec 2>/dev/null | head -n 1)
        [ -n "$first" ] || peers_die "no .snmprec files in $src"
        community=$(basename "$first" .snmprec)
    fi
    if [[ "$addr" == *:* ]]; then endpoint=--agent-udpv6-endpoint="[$addr]:161"
    else endpoint=--agent-udpv4-endpoint="$addr:161"; fi
    peers_acquire "serve_${addr//[.:]/_}" "${PEERS_OWNER_PID:-$PPID}" "${PEERS_WAIT_SECONDS:-60}" "" "$addr"
    started=
    on_exit() { [ -n "$started" ] || peers_stop_rundir "$PEERS_RUNDIR"; }
    trap on_exit EXIT
    peers_sim_device sim "$src" "$endpoint"
    # large files are indexed before the first answer
    peers_wait_answer sim "$PEERS_PID" "$addr" "$community" 300
    peers_ready
    peers_release
    echo "PEERS_RUNDIR=$PEERS_RUNDIR" > "$state"
    started=1
    ;;
stop)
    [ $# -eq 2 ] || peers_die "usage: serve.sh stop STATEFILE"
    [ -f "$2" ] || exit 0
    dir=$(sed -n 's/^PEERS_RUNDIR=//p' "$2")
    [ -n "$dir" ] && peers_stop_rundir "$dir"
    rm -f "$2"
    ;;
*)
    echo "usage: $0 start DEVICE-DIR ADDR STATEFILE | stop STATEFILE" >&2
    exit 2
    ;;
esac
