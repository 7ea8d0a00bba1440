# Shell functions shared by the scripts that start and stop simulated SNMP agents
# (tests/peers/start.sh, stop.sh, scripts/demo-agents.sh). Source it from bash.
#
# Every run gets its own directory under $PEERS_REGISTRY (in /tmp, so that the user
# "nobody", as which snmpsimd runs, can read it): copied data files, caches, logs, the
# agents' PIDs and the processes that own the run. A run whose owners have all gone (a
# test run killed half-way) is stale: the next start of the same kind stops its agents
# and removes it. A live run serving the same data (same fingerprint) is shared: the
# next test run joins it instead of waiting, and the last owner to leave stops it. A live
# run with other data makes the next start wait, because both want the same addresses.

PEERS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PEERS_TOP=$(cd "$PEERS_DIR/../.." && pwd)
PEERS_REGISTRY=${PEERS_REGISTRY:-/tmp/veltrane-peers}
PEERS_PYTHON=/usr/bin/python3       # pysnmp is importable only by the system python

peers_log() { printf 'peers: %s\n' "$*" >&2; }
peers_die() { peers_log "$*"; exit 1; }

# Reads KEY=VALUE lines (no shell expansion; values may hold blanks) into variables.
peers_load_env() {
    local key value
    while IFS='=' read -r key value; do
        case "$key" in ''|'#'*) continue ;; esac
        [[ "$key" =~ ^[A-Z][A-Z0-9_]*$ ]] || peers_die "bad line in $1: $key"
        printf -v "$key" '%s' "$value"
    done < "$1"
}

# Process state letter (3rd field of /proc/PID/stat), empty when there is no such process.
peers_proc_state() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    stat=${stat##*) }
    printf '%s' "${stat%% *}"
}

# Start time in clock ticks (22nd field of /proc/PID/stat); tells a reused PID apart.
peers_proc_start() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    stat=${stat##*) }
    set -- $stat
    printf '%s' "${20}"
}

# A zombie counts as dead: it holds no socket, and PID 1 may reap it late.
peers_proc_alive() {
    local s
    s=$(peers_proc_state "$1")
    [ -n "$s" ] && [ "$s" != Z ] && [ "$s" != X ]
}

# True when PID is alive and its command line contains PATTERN.
peers_proc_is() {
    peers_proc_alive "$1" || return 1
    tr '\0' ' ' < "/proc/$1/cmdline" 2>/dev/null | grep -qF -- "$2"
}

# Stops one recorded daemon: only when its command line still names it (the PID may
# have been reused), TERM first, KILL after 5 s.
peers_stop_pid() {
    local pid=$1 pattern=$2 i
    [[ "$pid" =~ ^[0-9]+$ ]] || return 0
    peers_proc_is "$pid" "$pattern" || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for i in $(seq 50); do
        peers_proc_alive "$pid" || return 0
        sleep 0.1
    done
    peers_log "pid $pid ($pattern) ignored TERM, killing it"
    kill -KILL "$pid" 2>/dev/null
    for i in $(seq 20); do
        peers_proc_alive "$pid" || return 0
        sleep 0.1
    done
}

# True when something already listens on UDP ADDR:PORT, on a wildcard or on the address.
peers_udp_in_use() {
    local addr=$1 port=${2:-161} pat
    if [[ "$addr" == *:* ]]; then
        pat="^(\\[${addr//./\\.}\\]|\\[::\\]|\\*):${port}\$"
    else
        pat="^(${addr//./\\.}|0\\.0\\.0\\.0|\\[::\\]|\\*):${port}\$"
    fi
    ss -Huln "sport = :$port" | awk '{print $4}' | grep -qE "$pat"
}

# Stops every agent of a run directory and removes it.
peers_stop_rundir() {
    local dir=$1 name pid pattern
    case "$dir" in "$PEERS_REGISTRY"/*.*) ;; *) peers_die "not a run directory: $dir" ;; esac
    [ -d "$dir" ] || return 0
    if [ -f "$dir/pids" ]; then
        while read -r name pid pattern; do
            peers_stop_pid "$pid" "$pattern"
        done < "$dir/pids"
    fi
    rm -rf -- "$dir"
}

# Keeps the owners (lines "PID STARTTIME") of a run that are still alive; prints how many.
peers_prune_owners() {
    local dir=$1 pid start live= n=0
    if [ -f "$dir/owner" ]; then
        while read -r pid start; do
            [ -n "$pid" ] || continue
            if peers_proc_alive "$pid" && [ "$(peers_proc_start "$pid")" = "$start" ]; then
                live+="$pid $start"$'\n'
                n=$((n + 1))
            fi
        done < "$dir/owner"
        printf '%s' "$live" > "$dir/owner.new" && mv -f "$dir/owner.new" "$dir/owner"
    fi
    echo "$n"
}

# True when every recorded agent of a run still runs.
peers_agents_alive() {
    local name pid pattern
    while read -r name pid pattern; do
        peers_proc_is "$pid" "$pattern" || return 1
    done < "$1/pids"
}

# True when a start of KIND with a fingerprint other than $1 is waiting (markers
# KIND.wait.PID hold the fingerprint and the start time of the waiting script).
# Markers of scripts that have gone are removed.
peers_other_waiting() {
    local fingerprint=$1 kind=$2 marker pid fp start found=1
    for marker in "$PEERS_REGISTRY/$kind".wait.*; do
        [ -f "$marker" ] || continue
        pid=${marker##*.}
        [ "$pid" != "$$" ] || continue
        { read -r fp; read -r start; } < "$marker" 2>/dev/null || { fp=; start=; }
        if ! peers_proc_alive "$pid" || [ "$(peers_proc_start "$pid")" != "$start" ]; then
            rm -f "$marker"
        elif [ "$fp" != "$fingerprint" ]; then
            found=0
        fi
    done
    return $found
}

# peers_acquire KIND OWNER_PID WAIT_SECONDS FINGERPRINT ADDR...
# Removes stale runs of KIND (no owner left). A live run with the same FINGERPRINT (same
# agents and data) is joined: OWNER_PID becomes one more owner and PEERS_JOINED is set;
# but not while a start with other data waits, or that start would wait for ever. Any
# other live run is waited for. Then refuses an address that something else uses and
# creates the new run directory in PEERS_RUNDIR. An empty FINGERPRINT never joins.
# Returns with the registry lock held on fd 9; call peers_release (after peers_ready
# once the agents answer).
peers_acquire() {
    local kind=$1 owner=$2 wait=$3 fingerprint=$4 deadline busy dir addr said=
    local marker="$PEERS_REGISTRY/$1.wait.$$"
    shift 4
    PEERS_JOINED=
    install -d -m 755 "$PEERS_REGISTRY"
    deadline=$(( $(date +%s) + wait ))
    exec 9>"$PEERS_REGISTRY/lock"
    while :; do
        flock -w "$wait" 9 || peers_die "registry lock $PEERS_REGISTRY/lock not free"
        busy=
        for dir in "$PEERS_REGISTRY/$kind".*; do
            [ -d "$dir" ] || continue
            if [ "$(peers_prune_owners "$dir")" -eq 0 ]; then
                peers_log "removing stale run $dir"
                peers_stop_rundir "$dir"
            elif [ -n "$fingerprint" ] && [ -f "$dir/ready" ] &&
                 [ "$(cat "$dir/fingerprint" 2>/dev/null)" = "$fingerprint" ] &&
                 peers_agents_alive "$dir" && ! peers_other_waiting "$fingerprint" "$kind"; then
                echo "$owner $(peers_proc_start "$owner")" >> "$dir/owner"
                rm -f "$marker"
                PEERS_RUNDIR=$dir
                PEERS_JOINED=1
                return 0
            else
                busy=$dir
            fi
        done
        [ -z "$busy" ] && break
        [ -f "$marker" ] || printf '%s\n%s\n' "$fingerprint" "$(peers_proc_start $$)" > "$marker"
        flock -u 9
        if [ "$(date +%s)" -ge "$deadline" ]; then
            rm -f "$marker"
            peers_die "agents of $busy still running after ${wait}s"
        fi
        [ -n "$said" ] || peers_log "waiting for the agents of $busy (another test run) to stop"
        said=1
        sleep 2
    done
    rm -f "$marker"
    for addr in "$@"; do
        if peers_udp_in_use "$addr"; then
            flock -u 9
            peers_die "UDP $addr:161 is already in use by another program"
        fi
    done
    PEERS_RUNDIR=$(mktemp -d "$PEERS_REGISTRY/$kind.XXXXXX")
    chmod 755 "$PEERS_RUNDIR"
    echo "$owner $(peers_proc_start "$owner")" > "$PEERS_RUNDIR/owner"
    printf '%s\n' "$fingerprint" > "$PEERS_RUNDIR/fingerprint"
    : > "$PEERS_RUNDIR/pids"
}

# The agents of PEERS_RUNDIR answer: other runs with the same fingerprint may join.
peers_ready() { : > "$PEERS_RUNDIR/ready"; }

# peers_leave DIR OWNER_PID: OWNER_PID no longer needs the run; the last owner stops it.
peers_leave() {
    local dir=$1 owner=$2
    case "$dir" in "$PEERS_REGISTRY"/*.*) ;; *) peers_die "not a run directory: $dir" ;; esac
    [ -d "$dir" ] || return 0
    exec 9>"$PEERS_REGISTRY/lock"
    flock -w 600 9 || peers_die "registry lock $PEERS_REGISTRY/lock not free"
    if [ -f "$dir/owner" ]; then
        grep -v "^$owner " "$dir/owner" > "$dir/owner.new" || true
        mv -f "$dir/owner.new" "$dir/owner"
    fi
    if [ "$(peers_prune_owners "$dir")" -eq 0 ]; then
        peers_stop_rundir "$dir"
    else
        peers_log "agents of $dir stay for their other users"
    fi
    peers_release
}

peers_release() { flock -u 9; exec 9>&-; }

# Records a started daemon: NAME PID PATTERN (PATTERN must be in its command line).
peers_record() { echo "$1 $2 $3" >> "$PEERS_RUNDIR/pids"; }

# peers_wait_answer NAME PID ADDR COMMUNITY SECONDS: waits until the agent answers a
# v2c GET, or fails when it died or stayed silent.
peers_wait_answer() {
    local name=$1 pid=$2 addr=$3 community=$4 secs=$5 i target=$3
    [[ "$addr" == *:* ]] && target="udp6:[$addr]"
    for i in $(seq $(( secs * 10 ))); do
        snmpget -v2c -c "$community" -t 0.3 -r 0 "$target" 1.3.6.1.2.1.1.5.0 >/dev/null 2>&1 && return 0
        if ! peers_proc_alive "$pid"; then
            tail -n 20 "$PEERS_RUNDIR/$name.log" >&2 2>/dev/null
            peers_die "$name exited before answering on $addr"
        fi
        sleep 0.1
    done
    tail -n 20 "$PEERS_RUNDIR/$name.log" >&2 2>/dev/null
    peers_die "$name did not answer on $addr within ${secs}s"
}

# Arguments for snmpsimd's SNMPv3 users from a PEER_SIM_USERS-style list.
peers_sim_user_args() {
    local spec user auth priv
    for spec in $1; do
        IFS=: read -r user auth priv <<< "$spec"
        printf '%s\n' "--v3-user=$user"
        if [ "$auth" != NONE ]; then
            printf '%s\n' "--v3-auth-key=$PEER_AUTH_KEY" "--v3-auth-proto=$auth"
        fi
        if [ "$priv" != NONE ]; then
            printf '%s\n' "--v3-priv-key=$PEER_PRIV_KEY" "--v3-priv-proto=$priv"
        fi
    done
}

# peers_sim_data NAME SRCDIR: copies a device's data files into the run directory and adds
# the aliases snmpsim selects by: "vlan-N" for every "public@N" (SNMPv3 per-VLAN
# context) and the transport names of the first UDP/IPv4 and UDP/IPv6 endpoint, which
# snmpsim tries when a request names no context (SNMPv3 with the empty context).
# Prints the data directory.
peers_sim_data() {
    local name=$1 src=$2 data f base
    data=$PEERS_RUNDIR/$name/data
    install -d -m 755 "$PEERS_RUNDIR/$name" "$data"
    cp -- "$src"/*.snmprec "$data"/
    chmod 644 "$data"/*.snmprec
    for f in "$data"/*@*.snmprec; do
        [ -e "$f" ] || continue
        base=$(basename "$f")
        ln -s "$base" "$data/vlan-${base#*@}"
    done
    if [ -e "$data/$PEER_COMMUNITY.snmprec" ]; then
        ln -s "$PEER_COMMUNITY.snmprec" "$data/1.3.6.1.6.1.1.0.snmprec"
        ln -s "$PEER_COMMUNITY.snmprec" "$data/1.3.6.1.2.1.100.1.2.0.snmprec"
    fi
    printf '%s' "$data"
}

# peers_start_snmpsim NAME ARG...: starts one snmpsimd as nobody with the given engine
# options (data dirs, users, endpoints) and records it. Sets PEERS_PID.
peers_start_snmpsim() {
    local name=$1 dir
    shift
    local logging="file:$PEERS_RUNDIR/$name/snmpsimd.log"
    # PEERS_SIM_LOG=0: no request log (it doubles the time of a walk; for benchmarks)
    [ "${PEERS_SIM_LOG:-1}" = 0 ] && logging=null
    dir=$PEERS_RUNDIR/$name
    install -d -m 755 "$dir"
    install -d -o nobody -g nogroup -m 700 "$dir/cache" "$dir/tmp"
    # cd /: nobody must be able to read the working directory. TMPDIR: pysnmp keeps
    # engine boot counters there, which must not be shared between runs.
    (cd / && TMPDIR=$dir/tmp exec /usr/bin/snmpsimd --process-user=nobody --process-group=nogroup \
        --cache-dir="$dir/cache" --logging-method="$logging" "$@" \
        </dev/null >>"$PEERS_RUNDIR/$name.log" 2>&1) &
    PEERS_PID=$!
    peers_record "$name" "$PEERS_PID" snmpsimd
}

# peers_sim_device NAME DEVICE-DIR ENDPOINT-OPTION...: one snmpsimd for one simulated
# device with every user of PEER_SIM_USERS. The empty-context alias of peers_sim_data
# relies on the process having one UDP/IPv4 (and at most one UDP/IPv6) endpoint.
peers_sim_device() {
    local name=$1 data users
    data=$(peers_sim_data "$name" "$2")
    shift 2
    mapfile -t users < <(peers_sim_user_args "$PEER_SIM_USERS")
    peers_start_snmpsim "$name" --v3-engine-id=auto --data-dir="$data" "${users[@]}" "$@"
}

# peers_snmpd_conf ADDR FILE...: writes snmpd's private configuration to stdout; the
# extra files are appended (static tables).
peers_snmpd_conf() {
    local addr=$1 spec user auth priv level
    shift
    cat <<EOF
[snmp] persistentDir $PEERS_RUNDIR/snmpd/persist
[snmp] mibs :
dontLogTCPWrappersConnects yes
agentAddress udp:$addr:161
engineID snmpd-$addr
sysName $PEER_SNMPD_SYSNAME
sysDescr $PEER_SNMPD_SYSDESCR
sysContact $PEER_SNMPD_SYSCONTACT
sysLocation $PEER_SNMPD_SYSLOCATION
sysServices 72
rocommunity $PEER_COMMUNITY 127.0.0.0/8
EOF
    for spec in $PEER_SNMPD_USERS; do
        IFS=: read -r user auth priv <<< "$spec"
        if [ "$auth" = NONE ]; then
            echo "createUser $user"; level=noauth
        elif [ "$priv" = NONE ]; then
            echo "createUser $user $auth $PEER_AUTH_KEY"; level=auth
        else
            echo "createUser $user $auth $PEER_AUTH_KEY $priv $PEER_PRIV_KEY"; level=priv
        fi
        echo "rouser $user $level"
    done
    [ $# -gt 0 ] && cat -- "$@"
    return 0
}

# peers_start_snmpd ADDR FILE...: starts snmpd on ADDR with a fresh persistent directory.
peers_start_snmpd() {
    local addr=$1 dir=$PEERS_RUNDIR/snmpd
    shift
    install -d -m 755 "$dir"
    install -d -m 700 "$dir/persist"
    peers_snmpd_conf "$addr" "$@" > "$dir/snmpd.conf"
    chmod 600 "$dir/snmpd.conf"     # holds the users' passwords
    # -C: no /etc/snmp; -I -smux: without it snmpd also listens on TCP *:199.
    (cd / && SNMP_PERSISTENT_DIR=$dir/persist exec /usr/sbin/snmpd -f -Lo -C -I -smux \
        -c "$dir/snmpd.conf" -p "$dir/snmpd.pid.daemon" </dev/null >"$PEERS_RUNDIR/snmpd.log" 2>&1) &
    PEERS_PID=$!
    peers_record snmpd "$PEERS_PID" /usr/sbin/snmpd
}
