#!/usr/bin/env bash
# The launcher through haproxy (server/haproxy/) in front of two of the kit's nginx serving
# one published folder. haproxy keeps no copies, so a republish needs no hook.
#
#   haproxy_test.sh LAUNCHER
source "$(dirname "$0")/lib.sh"
require haproxy

edge=$work/haproxy
origins=(127.0.0.2 127.0.0.3)
tier_start() {
    mkdir -p "$edge"
    sed -e "s|server origin1 192.0.2.10:80|server origin1 ${origins[0]}:80|" \
        -e "s|server origin2 192.0.2.11:80|server origin2 ${origins[1]}:80|" \
        -e "s|bind :80|bind 127.0.0.1:80|" \
        "$repo/server/haproxy/zelmora-launcher.cfg" >"$edge/haproxy.cfg"
    haproxy -D -p "$edge/haproxy.pid" -f "$edge/haproxy.cfg" 2>"$edge/start.log" ||
        { cat "$edge/start.log" >&2; return 1; }
    cleanup_steps+=('kill "$(cat "$edge/haproxy.pid")"')
    wait_for_port 127.0.0.1 80
}

edge_suite
