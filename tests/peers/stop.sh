#!/usr/bin/env bash
# Leaves the run that start.sh recorded; the last of its users stops the agents.
# Usage: stop.sh STATEFILE
set -euo pipefail
. "$(dirname "$0")/lib.sh"
[ $# -eq 1 ] || peers_die "usage: stop.sh STATEFILE"
[ -f "$1" ] || { peers_log "no agents recorded in $1"; exit 0; }
dir=$(sed -n 's/^PEERS_RUNDIR=//p' "$1")
# the owner recorded by start.sh: ctest, or PEERS_OWNER_PID
[ -n "$dir" ] && peers_leave "$dir" "${PEERS_OWNER_PID:-$PPID}"
rm -f "$1"
