#!/usr/bin/env bash
# Starts the simulated SNMP agents of the test suite (ctest fixture "snmp_peers").
# Usage: start.sh STATEFILE. STATEFILE receives PEERS_RUNDIR=<run directory>; stop.sh
# reads it. Addresses, communities and users: peers.env.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
[ $# -eq 1 ] || peers_die "usage: start.sh STATEFILE"
state=$1
peers_load_env "$PEERS_DIR/peers.env"
devices=$PEERS_TOP/tests/data/devices
recordings=${VELTRANE_DEVICES_DIR:-$PEERS_TOP/../shared/data/devices}
[ "$(id -u)" -eq 0 ] || peers_die "the agents bind port 161: run as root"

# A previous run of this build that was not cleaned up.
if [ -f "$state" ]; then
    old=$(sed -n 's/^PEERS_RUNDIR=//p' "$state")
    [ -n "$old" ] && [ -d "$old" ] && peers_stop_rundir "$old"
    rm -f "$state"
fi

addrs=("$PEER_SWITCH_ADDR" "$PEER_SWITCH_ADDR6" "$PEER_SNMPD_ADDR" "$PEER_QSWITCH_ADDR"
       "$PEER_ROUTER_ADDR" "$PEER_SILENT_ADDR" "$PEER_WALK_ADDR")
have_rec=
if [ -d "$recordings" ] && [ -d "$recordings/completed" ]; then
    have_rec=1
    addrs+=("$PEER_REC_ADDR" "$PEER_REC_COMPLETED_ADDR" "$PEER_REC_ADDR2")
fi
# Waits for a run of another build tree (another checkout testing at the same time).
peers_acquire test "$PPID" "${PEERS_WAIT_SECONDS:-1200}" "${addrs[@]}"
started=
on_exit() { [ -n "$started" ] || peers_stop_rundir "$PEERS_RUNDIR"; }
trap on_exit EXIT
mapfile -t users < <(peers_sim_user_args "$PEER_SIM_USERS")

declare -A waits=()     # name -> "pid addr community seconds"

# One snmpsimd per device: the empty-context alias of peers_sim_data relies on each
# process having one UDP/IPv4 (and at most one UDP/IPv6) endpoint.
sim_device() {   # NAME DEVICE-DIR ENDPOINT-OPTION...
    local name=$1 data
    data=$(peers_sim_data "$name" "$2")
    shift 2
    peers_start_snmpsim "$name" --v3-engine-id=auto --data-dir="$data" "${users[@]}" "$@"
}

sim_device stack48 "$devices/stack48" --agent-udpv4-endpoint="$PEER_SWITCH_ADDR:161" \
    --agent-udpv6-endpoint="[$PEER_SWITCH_ADDR6]:161"
waits[stack48]="$PEERS_PID $PEER_SWITCH_ADDR $PEER_COMMUNITY 30"

for name in "${!waits[@]}"; do
    read -r pid addr community secs <<< "${waits[$name]}"
    peers_wait_answer "$name" "$pid" "$addr" "$community" "$secs"
done
peers_release
started=1

mkdir -p "$(dirname "$state")"
echo "PEERS_RUNDIR=$PEERS_RUNDIR" > "$state"
peers_log "agents running, run directory $PEERS_RUNDIR"
