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
#   agents.sh snmpd-v3 DIR PORT ADDR [ENGINEID]
#                                    snmpd with the SNMPv3 users below on ADDR
#                                    ("any": every local address),
#                                    its persistent state in DIR/persist;
#                                    ENGINEID (hex, 0x...) fixes its engine ID
#   agents.sh snmpsim-v3 DIR PORT ADDR
#                                    snmpsimd with SNMPv3 users for DES and the
#                                    AES-192/256 key extensions (after prepare-v3)
#   agents.sh prepare-v3 DIR         the data file of snmpsim-v3 in DIR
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
    # Devices of the device profiles, each served on every simulated address
    # to the community "profile-" + its file's name (profile-junos ...).
    for f in "$FIXTURES"/profiles/*.snmprec; do
        cp "$f" "$dir/snmpsim/data/profile-$(basename "$f")"
    done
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
    # SNMPD_RECEIVE_BUFFER: the agent's socket receive buffer in bytes (the
    # kernel doubles it), for tests of what a small one takes.
    if [ -n "${SNMPD_RECEIVE_BUFFER:-}" ]; then
        echo "[snmp] serverRecvBuf $SNMPD_RECEIVE_BUFFER" >> "$dir/snmpd/snmpd.conf"
    fi
    export SNMP_PERSISTENT_DIR="$dir/snmpd/persist"
    export MIBS=""
    exec "$(find_snmpd)" -f -C -c "$dir/snmpd/snmpd.conf" -Lf "$dir/snmpd/snmpd.log" \
        -p "$dir/snmpd/snmpd.pid" "$listen"
}

# SNMPv3 users of the v3 agents (every user has the same pass phrases):
# snmpd: v3noauth (noAuthNoPriv); v3md5, v3sha, v3sha224, v3sha256, v3sha384,
# v3sha512 (authNoPriv); v3md5des, v3shaaes, v3sha224aes192, v3sha256aes192c,
# v3sha384aes256, v3sha512aes256c (authPriv; "c": Reeder key extension);
# v3rw (SHA, AES; authPriv) may also write (sysName, sysContact and
# sysLocation stay writable: the configuration leaves them out).
# snmpsimd (context "rapidcity"): simdes (MD5, DES), sim192 / sim256 (SHA,
# AES-192/256 Blumenthal), sim192r / sim256r (SHA, AES-192/256 Reeder).
V3_AUTH_PASSPHRASE=mirelant-auth-secret
V3_PRIV_PASSPHRASE=mirelant-priv-secret

run_snmpd_v3() {
    dir=$1 port=$2 addr=$3 engine=${4:-}
    mkdir -p "$dir/persist"
    a=$V3_AUTH_PASSPHRASE p=$V3_PRIV_PASSPHRASE
    {
        echo "createUser v3noauth"
        for u in "v3md5 MD5" "v3sha SHA" "v3sha224 SHA-224" "v3sha256 SHA-256" "v3sha384 SHA-384" "v3sha512 SHA-512"; do
            set -- $u
            echo "createUser $1 $2 \"$a\""
            echo "rouser $1 auth"
        done
        for u in "v3md5des MD5 DES" "v3shaaes SHA AES" "v3sha224aes192 SHA-224 AES192" "v3sha256aes192c SHA-256 AES192C" \
            "v3sha384aes256 SHA-384 AES256" "v3sha512aes256c SHA-512 AES256C"; do
            set -- $u
            echo "createUser $1 $2 \"$a\" $3 \"$p\""
            echo "rouser $1 priv"
        done
        echo "createUser v3rw SHA \"$a\" AES \"$p\""
        echo "rwuser v3rw priv"
        echo "rouser v3noauth noauth"
        echo "rocommunity public 127.0.0.0/8"
        echo "master none"
        echo "dontLogTCPWrappersConnects yes"
        if [ -n "$engine" ]; then echo "exactEngineID $engine"; fi
    } > "$dir/snmpd.conf"
    # -C keeps snmpd away from every other configuration, its own persistent
    # file included: that one (engine ID, boots counter) is named explicitly.
    conf="$dir/snmpd.conf"
    if [ -f "$dir/persist/snmpd.conf" ]; then conf="$conf,$dir/persist/snmpd.conf"; fi
    # Lines a test adds (V3TestAgent::setExtraConfiguration).
    if [ -f "$dir/extra.conf" ]; then conf="$conf,$dir/extra.conf"; fi
    export SNMP_PERSISTENT_DIR="$dir/persist"
    export MIBS=""
    if [ "$addr" = any ]; then listen="udp:$port"; else listen="udp:$addr:$port"; fi
    exec "$(find_snmpd)" -f -C -c "$conf" -Lf "$dir/snmpd.log" -p "$dir/snmpd.pid" "$listen"
}

prepare_v3() {
    dir=$1
    mkdir -p "$dir/data" "$dir/cache"
    cp "$FIXTURES/rapidcity.snmprec" "$dir/data/rapidcity.snmprec"
    chmod -R a+rX "$dir"
    if [ "$(id -u)" = 0 ]; then chown -R nobody "$dir/cache"; fi
}

run_snmpsim_v3() {
    dir=$1 port=$2 addr=$3
    a=$V3_AUTH_PASSPHRASE p=$V3_PRIV_PASSPHRASE
    set -- --data-dir="$dir/data" --cache-dir="$dir/cache" --logging-method=file:"$dir/snmpsimd.log" \
        --v3-engine-id=8000000001020304 \
        --v3-user=simdes --v3-auth-key="$a" --v3-auth-proto=MD5 --v3-priv-key="$p" --v3-priv-proto=DES \
        --v3-user=sim192 --v3-auth-key="$a" --v3-auth-proto=SHA --v3-priv-key="$p" --v3-priv-proto=AES192BLMT \
        --v3-user=sim256 --v3-auth-key="$a" --v3-auth-proto=SHA --v3-priv-key="$p" --v3-priv-proto=AES256BLMT \
        --v3-user=sim192r --v3-auth-key="$a" --v3-auth-proto=SHA --v3-priv-key="$p" --v3-priv-proto=AES192 \
        --v3-user=sim256r --v3-auth-key="$a" --v3-auth-proto=SHA --v3-priv-key="$p" --v3-priv-proto=AES256 \
        --agent-udpv4-endpoint="$addr:$port"
    if [ "$(id -u)" = 0 ]; then
        set -- "$@" --process-user=nobody --process-group=nogroup
    fi
    exec "$(find_snmpsimd)" "$@"
}

case "${1:-}" in
    check)
        find_snmpsimd >/dev/null && find_snmpd >/dev/null && find_datafile >/dev/null ;;
    prepare) prepare "$2" ;;
    snmpsim) run_snmpsim "$2" "$3" ;;
    snmpd) run_snmpd "$2" "$3" "${4:-127.0.0.14}" ;;
    snmpd-v3) run_snmpd_v3 "$2" "$3" "$4" "${5:-}" ;;
    prepare-v3) prepare_v3 "$2" ;;
    snmpsim-v3) run_snmpsim_v3 "$2" "$3" "$4" ;;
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
        sed -n '2,30p' "$0"
        exit 2
        ;;
esac
