#!/bin/sh
# SNMP test agents on loopback for every device family.
#
#   agents.sh prepare DIR            build the simulator's data files in DIR
#   agents.sh snmpsim DIR PORT       run snmpsimd in the foreground (after prepare)
#   agents.sh snmpd DIR PORT [ADDR]  run Net-SNMP's snmpd in the foreground;
#                                    ADDR defaults to 127.0.0.14, "any" listens
#                                    on every local address
#   agents.sh start DIR PORT         prepare, then start both in the background
#   agents.sh stop DIR               stop what "start" started
#   agents.sh check                  exit 0 when both programs are installed
#
# Which family answers where (community "public" everywhere; snmpd also has
# the read-write community "private"):
#   127.0.0.11  Cisco Catalyst 3750 recording (CISCO-PROCESS-MIB)   snmpsimd
#   127.0.0.12  Cisco with avgBusy5 only (no process MIB)           snmpsimd
#   127.0.0.13  Windows XP recording (HOST-RESOURCES, LanMgr)        snmpsimd
#   127.0.0.14  Net-SNMP snmpd of this machine                       snmpd
#   127.0.0.15  Foundry FastIron (hand-written)                      snmpsimd
#   127.0.0.16  RapidCity Passport (hand-written)                    snmpsimd
#   127.0.0.17  Extreme Summit (hand-written)                        snmpsimd
#   127.0.0.18  Linux host recording (UCD-SNMP-MIB, fixed idle 79)   snmpsimd
set -eu

HERE=$(cd "$(dirname "$0")" && pwd)
FIXTURES="$HERE/../fixtures/agents"
EXAMPLES=/usr/share/doc/snmpsim/examples/data

# Order matters: the n-th endpoint is transport 1.3.6.1.6.1.1.n and serves
# data/public/1.3.6.1.6.1.1.n.snmprec.
SIM_ADDRESSES="127.0.0.11 127.0.0.12 127.0.0.13 127.0.0.15 127.0.0.16 127.0.0.17 127.0.0.18"

find_snmpsimd() {
    for p in snmpsimd snmpsimd.py snmpsim-command-responder; do
        if command -v "$p" >/dev/null 2>&1; then command -v "$p"; return 0; fi
    done
    return 1
}

find_snmpd() {
    for p in snmpd /usr/sbin/snmpd; do
        if command -v "$p" >/dev/null 2>&1; then command -v "$p"; return 0; fi
    done
    return 1
}

find_datafile() {
    for p in snmpsim-datafile datafile.py snmpsim-manage-records; do
        if command -v "$p" >/dev/null 2>&1; then command -v "$p"; return 0; fi
    done
    return 1
}

prepare() {
    dir=$1
    data="$dir/snmpsim/data/public"
    mkdir -p "$data" "$dir/snmpsim/cache" "$dir/snmpd"
    tmp="$dir/snmpsim/work"
    mkdir -p "$tmp"
    zcat "$EXAMPLES/cisco_16_switch.snmprec.gz" > "$data/1.3.6.1.6.1.1.0.snmprec"
    cp "$FIXTURES/cisco-avgbusy.snmprec" "$data/1.3.6.1.6.1.1.1.snmprec"
    zcat "$EXAMPLES/foreignformats/winxp1.snmpwalk.gz" > "$tmp/windows.snmpwalk"
    "$(find_datafile)" --quiet --source-record-type=snmpwalk --input-file="$tmp/windows.snmpwalk" \
        --output-file="$data/1.3.6.1.6.1.1.2.snmprec"
    cp "$FIXTURES/foundry.snmprec" "$data/1.3.6.1.6.1.1.3.snmprec"
    cp "$FIXTURES/rapidcity.snmprec" "$data/1.3.6.1.6.1.1.4.snmprec"
    cp "$FIXTURES/extreme.snmprec" "$data/1.3.6.1.6.1.1.5.snmprec"
    zcat "$EXAMPLES/recorded/linux-full-walk.snmprec.gz" > "$data/1.3.6.1.6.1.1.6.snmprec"
    # Served on every simulated address to the community "sessions": a file
    # server's session table, which the Windows recording lacks.
    cp "$FIXTURES/windows-sessions.snmprec" "$dir/snmpsim/data/sessions.snmprec"
    # On request (benchmarks), a Cisco process table of MIRELANT_AGENTS_SYNTHETIC
    # rows for the community "synthetic": names, both utilisation columns, priority.
    if [ -n "${MIRELANT_AGENTS_SYNTHETIC:-}" ]; then
        awk -v n="$MIRELANT_AGENTS_SYNTHETIC" 'BEGIN {
            p = "1.3.6.1.4.1.9.9.109.1.2"
            for (i = 1; i <= n; i++) printf "%s.1.1.2.1.%d|4|process-%05d\n", p, i, i
            for (c = 6; c <= 7; c++) for (i = 1; i <= n; i++) printf "%s.2.1.%d.1.%d|66|%d\n", p, c, i, i % 101
            for (i = 1; i <= n; i++) printf "%s.2.1.8.1.%d|2|%d\n", p, i, 1 + i % 4
        }' > "$dir/snmpsim/data/synthetic.snmprec"
    fi
    rm -rf "$tmp"
    # snmpsimd gives up root; the unprivileged user must read the data and
    # write its index cache.
    chmod -R a+rX "$dir"
    if [ "$(id -u)" = 0 ]; then chown -R nobody "$dir/snmpsim/cache"; fi
}

run_snmpsim() {
    dir=$1 port=$2
    set -- --v2c-arch --data-dir="$dir/snmpsim/data" --cache-dir="$dir/snmpsim/cache" \
        --logging-method=file:"$dir/snmpsim/snmpsimd.log"
    for a in $SIM_ADDRESSES; do set -- "$@" --agent-udpv4-endpoint="$a:$port"; done
    if [ "$(id -u)" = 0 ]; then
        set -- "$@" --process-user=nobody --process-group=nogroup
    fi
    exec "$(find_snmpsimd)" "$@"
}

run_snmpd() {
    dir=$1 port=$2 addr=${3:-127.0.0.14}
    mkdir -p "$dir/snmpd/persist"
    if [ "$addr" = any ]; then listen="udp:$port"; else listen="udp:$addr:$port"; fi
    # sysName, sysContact and sysLocation are left out of the configuration so
    # that they stay writable through the read-write community.
    cat > "$dir/snmpd/snmpd.conf" <<EOF
rocommunity public 127.0.0.0/8
rwcommunity private 127.0.0.0/8
master none
dontLogTCPWrappersConnects yes
EOF
    export SNMP_PERSISTENT_DIR="$dir/snmpd/persist"
    export MIBS=""
    exec "$(find_snmpd)" -f -C -c "$dir/snmpd/snmpd.conf" -Lf "$dir/snmpd/snmpd.log" \
        -p "$dir/snmpd/snmpd.pid" "$listen"
}

case "${1:-}" in
    check)
        find_snmpsimd >/dev/null && find_snmpd >/dev/null && find_datafile >/dev/null ;;
    prepare) prepare "$2" ;;
    snmpsim) run_snmpsim "$2" "$3" ;;
    snmpd) run_snmpd "$2" "$3" "${4:-127.0.0.14}" ;;
    start)
        prepare "$2"
        "$0" snmpsim "$2" "$3" >/dev/null 2>&1 &
        echo $! > "$2/snmpsim.pid"
        "$0" snmpd "$2" "$3" >/dev/null 2>&1 &
        echo $! > "$2/snmpd.pid"
        ;;
    stop)
        for f in "$2/snmpsim.pid" "$2/snmpd.pid"; do
            [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null || true
            rm -f "$f"
        done
        ;;
    *)
        sed -n '2,22p' "$0"
        exit 2
        ;;
esac
