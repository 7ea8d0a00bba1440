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

# A previous run of this build that was not cleaned up: its owner has gone, so the
# registry treats it as stale.
rm -f "$state"

addrs=("$PEER_SWITCH_ADDR" "$PEER_SNMPD_ADDR" "$PEER_QSWITCH_ADDR" "$PEER_ROUTER_ADDR"
       "$PEER_SILENT_ADDR" "$PEER_WALK_ADDR")
# The switch also listens on ::1 where this host has IPv6 loopback (tests check the same).
switch6=()
if grep -q '^00000000000000000000000000000001 ' /proc/net/if_inet6 2>/dev/null; then
    addrs+=("$PEER_SWITCH_ADDR6")
    switch6=(--agent-udpv6-endpoint="[$PEER_SWITCH_ADDR6]:161")
fi
have_rec=
if [ -d "$recordings" ] && [ -d "$recordings/completed" ]; then
    have_rec=1
    addrs+=("$PEER_REC_ADDR" "$PEER_REC_COMPLETED_ADDR" "$PEER_REC_ADDR2")
fi
# Another checkout testing at the same time with the same agents and data: share its run;
# with other data: wait for it. PEERS_OWNER_PID: the process whose end makes this run
# stale (default: the caller, ctest).
owner=${PEERS_OWNER_PID:-$PPID}
# What the agents serve: bump PEERS_AGENTS_VERSION when this script starts other agents
# or starts them differently; script changes that leave the agents alone keep sharing.
PEERS_AGENTS_VERSION=3
fingerprint=$( { echo "agents $PEERS_AGENTS_VERSION $([ ${#switch6[@]} -gt 0 ] && echo ipv6)"
                 cat "$PEERS_DIR/peers.env"
                 (cd "$devices" && find . -type f -name '*.snmprec' -print0 | sort -z | xargs -0 sha256sum)
                 sha256sum < "$devices/snmpd-table.conf"
                 echo "recordings ${have_rec:+$recordings}"; } | sha256sum | cut -d' ' -f1)
peers_acquire test "$owner" "${PEERS_WAIT_SECONDS:-1200}" "$fingerprint" "${addrs[@]}"
if [ -n "$PEERS_JOINED" ]; then
    peers_release
    echo "PEERS_RUNDIR=$PEERS_RUNDIR" > "$state"
    peers_log "sharing the running agents of $PEERS_RUNDIR"
    exit 0
fi
started=
on_exit() { [ -n "$started" ] || peers_stop_rundir "$PEERS_RUNDIR"; }
trap on_exit EXIT
mapfile -t users < <(peers_sim_user_args "$PEER_SIM_USERS")

declare -A waits=()     # name -> "pid addr community seconds"

peers_sim_device stack48 "$devices/stack48" --agent-udpv4-endpoint="$PEER_SWITCH_ADDR:161" \
    "${switch6[@]}"
waits[stack48]="$PEERS_PID $PEER_SWITCH_ADDR $PEER_COMMUNITY 60"
peers_sim_device qbridge10 "$devices/qbridge10" --agent-udpv4-endpoint="$PEER_QSWITCH_ADDR:161"
waits[qbridge10]="$PEERS_PID $PEER_QSWITCH_ADDR $PEER_COMMUNITY 60"
peers_sim_device router "$devices/router" --agent-udpv4-endpoint="$PEER_ROUTER_ADDR:161"
waits[router]="$PEERS_PID $PEER_ROUTER_ADDR $PEER_COMMUNITY 60"
peers_sim_device walk "$devices/walk" --agent-udpv4-endpoint="$PEER_WALK_ADDR:161"
waits[walk]="$PEERS_PID $PEER_WALK_ADDR $PEER_COMMUNITY 60"

peers_start_snmpd "$PEER_SNMPD_ADDR" "$devices/snmpd-table.conf"
waits[snmpd]="$PEERS_PID $PEER_SNMPD_ADDR $PEER_COMMUNITY 60"

# The recordings, read where they are (they must not be copied into the repository);
# the community is the file name. One process, one engine per address.
if [ -n "$have_rec" ]; then
    install -d -m 755 "$PEERS_RUNDIR/rec" "$PEERS_RUNDIR/rec/orig" "$PEERS_RUNDIR/rec/completed"
    for f in "$recordings"/*.snmprec; do ln -s "$f" "$PEERS_RUNDIR/rec/orig/"; done
    for f in "$recordings"/completed/*.snmprec; do ln -s "$f" "$PEERS_RUNDIR/rec/completed/"; done
    # The recordings hold no per-VLAN bridge instances. A switch collection walks one for
    # every VLAN the device names (community@VLAN), and a real device that has none does
    # not answer, which costs a time-out per VLAN: hundreds of them on the Cisco files.
    # An empty instance per named VLAN answers such walks at once with no rows.
    for dir in "$PEERS_RUNDIR/rec/orig" "$PEERS_RUNDIR/rec/completed"; do
        for f in "$dir"/*.snmprec; do
            stem=$(basename "$f" .snmprec)
            awk -F'|' '
                $1 ~ /^1\.3\.6\.1\.4\.1\.9\.9\.46\.1\.3\.1\.1\.[0-9]+\.[0-9]+\.[0-9]+$/ ||
                $1 ~ /^1\.3\.6\.1\.2\.1\.17\.7\.1\.4\.3\.1\.[0-9]+\.[0-9]+$/ {
                    n = split($1, arcs, "."); id = arcs[n] + 0
                    if (id >= 2 && id <= 4094) print id
                }' "$f" | sort -un | while read -r id; do
                echo "1.3.6.1.2.1.1.5.0|4|vlan $id" > "$dir/$stem@$id.snmprec"
            done
        done
    done
    peers_start_snmpsim rec \
        --v3-engine-id=auto --data-dir="$PEERS_RUNDIR/rec/orig" "${users[@]}" \
        --agent-udpv4-endpoint="$PEER_REC_ADDR:161" \
        --v3-engine-id=auto --data-dir="$PEERS_RUNDIR/rec/completed" "${users[@]}" \
        --agent-udpv4-endpoint="$PEER_REC_COMPLETED_ADDR:161" \
        --v3-engine-id=auto --data-dir="$PEERS_RUNDIR/rec/orig" "${users[@]}" \
        --agent-udpv4-endpoint="$PEER_REC_ADDR2:161"
    # all files are indexed before the first answer; that takes a while
    waits[rec]="$PEERS_PID $PEER_REC_ADDR2 tplink_sg2008 300"
fi

for name in "${!waits[@]}"; do
    read -r pid addr community secs <<< "${waits[$name]}"
    peers_wait_answer "$name" "$pid" "$addr" "$community" "$secs"
done
peers_ready
peers_release
started=1

mkdir -p "$(dirname "$state")"
echo "PEERS_RUNDIR=$PEERS_RUNDIR" > "$state"
peers_log "agents running, run directory $PEERS_RUNDIR"
