#!/usr/bin/env bash
# ctest "demo_private_net": the private network that scripts/desktop.sh --demo runs the
# simulated agents and the window in has loopback only. The agents answer there, and a
# datagram to a simulated client's address (a name or NetBIOS query) finds no route.
#   check-demo-net.sh            runs the checks inside demo_private_net
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/tests/peers/lib.sh"
peers_load_env "$PEERS_DIR/peers.env"
. "$top/scripts/demo-session.sh"

if [ "${1:-}" != --inside ]; then
    demo_private_net bash "$0" --inside
    echo "the demo's private network has loopback only"
    exit 0
fi

links=$(ip -o link show | awk -F': ' '{print $2}')
[ "$links" = lo ] || peers_die "interfaces besides loopback: $links"
ip -o link show lo | grep -q 'UP' || peers_die "loopback is down"
[ -z "$(ip route show)" ] || peers_die "routes besides loopback: $(ip route show)"
! ip route get 10.0.0.5 >/dev/null 2>&1 || peers_die "10.0.0.5 has a route"
# What the window sends to a client: a NetBIOS node-status query, a resolver query.
/usr/bin/python3 - <<'PY' || peers_die "a datagram to a client left loopback"
import errno, socket
for host, port in (("10.0.0.5", 137), ("192.0.2.53", 53)):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.sendto(b"x", (host, port))
    except OSError as e:
        assert e.errno == errno.ENETUNREACH, e
    else:
        raise SystemExit(f"sent to {host}:{port}")
PY
trap demo_stop EXIT
demo_start || peers_die "the simulated agents did not start in the private network"
get() { snmpget -v2c -c "$PEER_COMMUNITY" -t 2 -r 1 -Oqv "$1" 1.3.6.1.2.1.1.5.0; }
[ "$(get "${demo_switch%%:*}")" = '"sim-stack48"' ] || peers_die "demo switch does not answer"
[ "$(get "${demo_router%%:*}")" = '"sim-router"' ] || peers_die "demo router does not answer"
