#!/usr/bin/env bash
# Stops the agents that start.sh recorded. Usage: stop.sh STATEFILE
set -euo pipefail
. "$(dirname "$0")/lib.sh"
[ $# -eq 1 ] || peers_die "usage: stop.sh STATEFILE"
[ -f "$1" ] || { peers_log "no agents recorded in $1"; exit 0; }
dir=$(sed -n 's/^PEERS_RUNDIR=//p' "$1")
[ -n "$dir" ] && peers_stop_rundir "$dir"
rm -f "$1"
