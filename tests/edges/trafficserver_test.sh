#!/usr/bin/env bash
# The launcher through Apache Traffic Server (server/trafficserver/) in front of the kit's
# nginx, with the http-purge publish hook.
#
#   trafficserver_test.sh LAUNCHER
source "$(dirname "$0")/lib.sh"
require traffic_server

edge=$work/trafficserver
kit=$repo/server/trafficserver
tier_start() {
    # A fresh cache each start: kept copies remember how long they were to be kept.
    rm -rf "$edge/cache"
    mkdir -p "$edge/etc" "$edge/run" "$edge/log" "$edge/cache"
    # Debian's configuration with the kit's lines added, as a publisher would have it; then
    # what a private instance needs: its own port, folders and user, and no crash helper
    # writing to the system's log folder.
    cp -r /etc/trafficserver/. "$edge/etc/" || return 1
    {
        cat /etc/trafficserver/records.config "$kit/records.config"
        cat <<RECORDS
CONFIG proxy.config.http.server_ports STRING 80:ip-in=127.0.0.1
CONFIG proxy.config.admin.user_id STRING #-1
CONFIG proxy.config.crash_log_helper STRING /bin/true
RECORDS
        if [ -n "${1:-}" ]; then
            echo "CONFIG proxy.config.http.cache.heuristic_min_lifetime INT $1"
            echo "CONFIG proxy.config.http.cache.heuristic_max_lifetime INT $1"
        fi
    } >"$edge/etc/records.config"
    sed "s|^map http://launcher.example.com/ http://192.0.2.10:80/|map http://127.0.0.1/ http://${origins[0]}:80/|" \
        "$kit/remap.config" >"$edge/etc/remap.config"
    cat "$kit/cache.config" >>"$edge/etc/cache.config"
    echo "$edge/cache 64M" >"$edge/etc/storage.config"
    cat >"$edge/runroot.yaml" <<LAYOUT
prefix: /usr
exec_prefix: /usr
bindir: /usr/bin
sbindir: /usr/sbin
sysconfdir: $edge/etc
datadir: $edge/cache
includedir: /usr/include
libdir: /usr/lib/trafficserver
libexecdir: /usr/lib/trafficserver/modules
localstatedir: $edge
runtimedir: $edge/run
logdir: $edge/log
cachedir: $edge/cache
LAYOUT
    traffic_server --run-root="$edge/runroot.yaml" >"$edge/out.log" 2>&1 &
    echo $! >"$edge/pid"
    cleanup_steps+=('kill "$(cat "$edge/pid")" 2>/dev/null; wait "$(cat "$edge/pid")" 2>/dev/null')
    wait_for_port 127.0.0.1 80 || { cat "$edge/out.log" "$edge/log/diags.log" >&2; return 1; }
}
tier_stop() {
    kill "$(cat "$edge/pid")"
    wait "$(cat "$edge/pid")" 2>/dev/null
    wait_port_free 80
}

edge_suite "$hooks/http-purge 127.0.0.1 127.0.0.1"
