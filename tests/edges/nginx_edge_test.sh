#!/usr/bin/env bash
# The launcher through nginx as a caching edge (server/nginx-edge/) in front of the kit's
# nginx, with the nginx-refresh publish hook.
#
#   nginx_edge_test.sh LAUNCHER
source "$(dirname "$0")/lib.sh"

edge=$work/edge
tier_start() {
    # A fresh cache each start: kept copies remember how long they were to be kept.
    rm -rf "$edge/cache"
    mkdir -p "$edge/cache" "$edge/tmp"
    sed -e "s|/var/cache/nginx/zelmora|$edge/cache|" \
        -e "${1:+s|proxy_cache_valid 200 10m;|proxy_cache_valid 200 $1s;|}" \
        -e "s|server 192.0.2.10:80;|server ${origins[0]}:80;|" \
        -e "s|listen 80;|listen 127.0.0.1:80;|" \
        "$repo/server/nginx-edge/zelmora-edge.conf" >"$edge/site.conf"
    cat >"$edge/nginx.conf" <<CONF
user $(id -un) $(id -gn);
worker_processes 1;
pid $edge/nginx.pid;
error_log $edge/error.log;
events { worker_connections 64; }
http {
    access_log off;
    # Global settings a publisher's nginx.conf may carry; the site must hold its answers
    # against them.
    gzip on; gzip_types *; gzip_min_length 1; gzip_proxied any; chunked_transfer_encoding on;
    proxy_http_version 1.1; proxy_cache_convert_head off; proxy_cache_use_stale error timeout;
    client_body_temp_path $edge/tmp/body;
    proxy_temp_path $edge/tmp/proxy;
    fastcgi_temp_path $edge/tmp/fastcgi;
    uwsgi_temp_path $edge/tmp/uwsgi;
    scgi_temp_path $edge/tmp/scgi;
    include $edge/site.conf;
}
CONF
    nginx -p "$edge" -c "$edge/nginx.conf" -e "$edge/error.log" || { cat "$edge/error.log" >&2; return 1; }
    cleanup_steps+=('local_nginx_stop "$edge"')
}
tier_stop() {
    local_nginx_stop "$edge"
}

keeps_withdrawn=1
edge_suite "$hooks/nginx-refresh 127.0.0.1 127.0.0.1"
