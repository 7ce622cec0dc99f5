# shellcheck shell=bash
# Talking to the servers under test: waiting for a port, raw requests, the kit's nginx, and
# the entity tags that nginx gives the published files ($out). Needs suite.sh.
source "$repo/server/nginx/local.sh"

# port_open ADDRESS PORT
port_open() { (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; }
port_free() { ! port_open "$@"; }

# wait_for_port [ADDRESS] PORT: a server started in the background takes its port.
wait_for_port() { wait_port port_open "nothing listens on" "$@"; }
# wait_port_free [ADDRESS] PORT: a stopped server has let its port go.
wait_port_free() { wait_port port_free "still taken:" "$@"; }
# wait_port CHECK SAID [ADDRESS] PORT: up to 30 s for CHECK; says SAID and the port if not.
wait_port() {
    local check=$1 said=$2 address=127.0.0.1
    shift 2
    [ $# -gt 1 ] && { address=$1; shift; }
    wait_until 30 "$check" "$address" "$1" && return 0
    echo "$said $address:$1" >&2
    return 1
}

# The tag nginx gives a published file: its modification time and size in hexadecimal.
tag_of() { stat -c '%Y %s' "$out/$1" | { read -r t s; printf '%x-%x' "$t" "$s"; }; }

# raw METHOD PATH [HEADER_LINES]: the launcher's request on 127.0.0.1:80, with an offer to
# take gzip (none with offer_gzip=0), and prints the answer; fails when the server does not
# close the connection. With spare_crlf=1 the request is followed, in a write of its own, by
# the spare CR LF that earlier launchers sent.
trap '' PIPE
raw() {
    local gzip='Accept-Encoding: gzip\r\n'
    [ "${offer_gzip:-1}" = 0 ] && gzip=''
    exec 3<>/dev/tcp/127.0.0.1/80 || return 1
    printf "%s http://127.0.0.1%s HTTP/1.1\r\nHost: 127.0.0.1\r\n%sConnection: close\r\nAccept: text/*\r\n$gzip\r\n" \
        "$1" "$2" "${3:-}" >&3
    [ "${spare_crlf:-0}" = 1 ] && printf '\r\n' >&3
    timeout 10 cat <&3
    local rc=$?
    exec 3<&-
    return $rc
}

# start_nginx PREFIX ROOT [HTTP_DIRECTIVES] [ADDRESS:PORT]: the kit's nginx (see
# server/nginx/local.sh), stopped when the suite ends; ends the suite with nginx's error log
# when it does not start.
start_nginx() {
    if ! local_nginx_start "$@"; then
        cat "$1/error.log" >&2
        exit 1
    fi
    local step="local_nginx_stop '$1'"
    [[ " ${cleanup_steps[*]} " == *" $step "* ]] || cleanup_steps+=("$step")
}

# start_varnish_edge WORKDIR: the kit's Varnish on 127.0.0.1:80 in front of an origin on
# 127.0.0.2:80, stopped when the suite ends; ends the suite when it does not start. Its
# publish hook is "$repo/server/hooks/varnish-ban -n WORKDIR".
start_varnish_edge() {
    mkdir -p "$1"
    sed -e 's|"192.0.2.10"|"127.0.0.2"|' "$repo/server/varnish/zelmora-launcher.vcl" >"$1/site.vcl"
    # -j none: run as whoever runs the test, without a jail of its own.
    varnishd -j none -n "$1" -a 127.0.0.1:80 -T 127.0.0.1:6082 -f "$1/site.vcl" \
        -s malloc,64m -p http_gzip_support=off -P "$1/varnishd.pid" >"$1/start.log" 2>&1 ||
        { cat "$1/start.log" >&2; exit 1; }
    cleanup_steps+=("kill \"\$(cat '$1/varnishd.pid')\"")
    wait_for_port 80 || exit 1
}
