# Sourced by the scripts that show the demo (run.sh, desktop.sh, screenshots.sh): the
# simulated switch and router of demo-agents.sh for the sourcing shell. Needs $top.
#
#   demo_start   starts them and sets demo_switch and demo_router to connection
#                strings ("ADDR:2:COMMUNITY"); fails when they did not start. They
#                belong to this shell: should it die without stopping them, the next
#                start removes them.
#   demo_stop    stops them again; harmless when they never started. Call it from the
#                shell's EXIT trap.

demo_state=

demo_start() {
    demo_state=$(mktemp -d)
    local line _ switch router community
    # Prints "switch ADDR router ADDR community NAME".
    line=$(PEERS_OWNER_PID=$$ "$top/scripts/demo-agents.sh" start "$demo_state/demo.env") || return 1
    read -r _ switch _ router _ community <<< "$line"
    demo_switch="$switch:2:$community"
    demo_router="$router:2:$community"
}

demo_stop() {
    [ -n "$demo_state" ] || return 0
    "$top/scripts/demo-agents.sh" stop "$demo_state/demo.env" >/dev/null 2>&1 || true
    rm -rf "$demo_state"
    demo_state=
}

# The demo's clients have 10.0.x.x addresses, and the desktop program looks up every
# client's name (the system resolver, then a NetBIOS query sent to the client). On a
# machine with a default route those queries would leave it. demo_private_net runs its
# arguments as a command in a network namespace of its own in which only loopback is up:
# the simulated agents answer there, and every other address has no route. Needs root.
demo_private_net() {
    unshare --net -- bash -c 'ip link set lo up && exec "$@"' demo-net "$@"
}
