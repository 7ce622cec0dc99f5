#!/usr/bin/env bash
# The launcher through Varnish (server/varnish/) in front of the kit's nginx, with both of the
# publish hooks that reach it: a ban through varnishadm and a PURGE request.
#
#   varnish_test.sh LAUNCHER
source "$(dirname "$0")/lib.sh"
require varnishd

edge=$work/varnish
tier_start() {
    mkdir -p "$edge"
    sed -e "s|\"192.0.2.10\"|\"${origins[0]}\"|" \
        -e "${1:+s|set beresp.ttl = 10m;|set beresp.ttl = $1s;|}" \
        "$repo/server/varnish/zelmora-launcher.vcl" >"$edge/site.vcl"
    # -j none: run as whoever runs the test, without a jail of its own.
    varnishd -j none -n "$edge" -a 127.0.0.1:80 -T 127.0.0.1:6082 -f "$edge/site.vcl" \
        -s malloc,64m -P "$edge/varnishd.pid" >"$edge/start.log" 2>&1 ||
        { cat "$edge/start.log" >&2; return 1; }
    cleanup_steps+=('kill "$(cat "$edge/varnishd.pid")" 2>/dev/null')
    wait_for_port 127.0.0.1 80
}
tier_stop() {
    kill "$(cat "$edge/varnishd.pid")"
    wait_port_free 80 && wait_port_free 6082
}

edge_suite "$hooks/varnish-ban -n $edge" "$hooks/http-purge 127.0.0.1 127.0.0.1"
