#!/usr/bin/env bash
# The kit's lines for Apache httpd and lighttpd, each in a server of its own on 127.0.0.1:80
# among settings a distribution or a publisher may carry: the check passes right after every
# publish (Apache calls a tag weak while its file's time is within a second of the request),
# the launcher downloads once, validates with one HEAD after, and takes a republish of the same
# size. Needs a network namespace of its own.
#
#   servers_test.sh LAUNCHER [CASE]...
source "$(dirname "$0")/../lib/suite.sh"
source "$lib/http.sh"
source "$lib/games.sh"
check=kit_check

launcher=${1:-${ZELMORA_LAUNCHER:-}}
[ -x "$launcher" ] || { echo "usage: $0 LAUNCHER (the built zelmora-launcher)" >&2; exit 2; }

games=$work/games www=$work/www out=$work/www/launcher
mkdir -p "$games"
list=$work/list
hello_game "$games" "hello from the server" "exit 0" "$list"

# Workers drop to nobody when the server runs as the real root; inside a user namespace only
# our own id is mapped, so they stay who we are.
if [ "$(id -u)" = 0 ] && grep -qE '^ +0 +0 +4294967295$' /proc/self/uid_map; then
    run_user=nobody run_group=nogroup
else
    run_user=$(id -un) run_group=$(id -gn)
fi

apache_start() {
    local prefix=$work/apache modules=/usr/lib/apache2/modules m
    mkdir -p "$prefix"
    sed -e "s|/srv/zelmora/launcher|$out|" -e "s|<Directory /srv/zelmora>|<Directory $www>|" \
        "$repo/server/apache2/zelmora-launcher.conf" >"$prefix/site.conf"
    {
        for m in mpm_event authz_core mime env deflate filter; do
            echo "LoadModule ${m}_module $modules/mod_$m.so"
        done
        cat <<CONF
ServerRoot $prefix
DefaultRuntimeDir $prefix
PidFile $prefix/httpd.pid
ErrorLog $prefix/error.log
User $run_user
Group $run_group
Listen 127.0.0.1:80
ServerName 127.0.0.1
TypesConfig /etc/mime.types
# What a distribution or a publisher may have set for the whole server.
FileETag All
AddOutputFilterByType DEFLATE text/plain application/octet-stream application/x-sh
AddType application/x-httpd-php .php
# A site hardened as the earlier kit allowed: the shipped block must let the link be followed.
<Directory />
    Options None
</Directory>
<VirtualHost 127.0.0.1:80>
    DocumentRoot $www
    Include $prefix/site.conf
</VirtualHost>
CONF
    } >"$prefix/httpd.conf"
    apache2 -f "$prefix/httpd.conf" -k start || { cat "$prefix/error.log" >&2; return 1; }
    cleanup_steps+=("apache2 -f '$prefix/httpd.conf' -k stop")
}

lighttpd_start() {
    local prefix=$work/lighttpd
    # It opens its logs after dropping to the workers' user.
    mkdir -p "$prefix" && chown "$run_user:$run_group" "$prefix"
    cat >"$prefix/lighttpd.conf" <<CONF
server.document-root = "$www"
server.bind = "127.0.0.1"
server.port = 80
server.username = "$run_user"
server.groupname = "$run_group"
server.pid-file = "$prefix/lighttpd.pid"
server.errorlog = "$prefix/error.log"
# What Debian's lighttpd.conf carries.
static-file.exclude-extensions = ( ".php", ".pl", ".fcgi" )
include "$repo/server/lighttpd/zelmora-launcher.conf"
CONF
    lighttpd -f "$prefix/lighttpd.conf" || { cat "$prefix/error.log" >&2; return 1; }
    cleanup_steps+=("kill \$(cat '$prefix/lighttpd.pid')")
}

run_check() {
    said=$("$check" --timeout 30 --published "$out" http://127.0.0.1 2>&1)
    rc=$?
}

# server_case SERVER: the check, two runs and a republish against SERVER with the kit's lines.
server_case() {
    local server=$1 step
    if ! command -v $server >/dev/null; then
        fail "$server is not installed"
        return
    fi
    rm -rf "$out" "$work/data" && mkdir -p "$work/data" "$work/home"
    printf 'hello from the server\n' >"$games/hello world.dat"
    "$publish" --parents "$games" "$list" "$out" >/dev/null 2>&1 || fail "$server: publish"
    "${server%2}_start" || { fail "$server starts"; return; }
    wait_for_port 80 || { fail "$server listens on port 80"; return; }
    run_check
    expect_eq "$server: the check passes at once after a publish: $said" 0 "$rc"
    expect_eq "$server: nothing compressed even when offered" "" \
        "$(curl -s -I -H 'Accept-Encoding: gzip, br' 'http://127.0.0.1/launcher/hello%20world.dat' | grep -i '^content-encoding')"

    play() { # FILES_DOWNLOADED RUN: one run of the first game
        printf '1\n\n' | XDG_DATA_HOME=$work/data HOME=$work/home timeout 120 "$launcher" \
            >/dev/null 2>"$work/stderr"
        expect_eq "$server: run $2: exit status" 0 "$?" || cat "$work/stderr" >&2
        expect_eq "$server: run $2: the files downloaded" "$1" "$(tr '\r' '\n' <"$work/stderr" |
            grep -v -e 'checking for available games' -e 'checking launcher version' |
            sed -n -e 's/.*\[NETWORK\] checking \(.*\)\.\.\.$/\1/p' -e 's/.*\[NETWORK\] cache miss for .*/miss/p' |
            awk '$0 == "miss" { print name; next } { name = $0 }')"
        cmp -s "$work/data/zelmora/launcher/hello world.dat" "$games/hello world.dat" ||
            fail "$server: run $2: the data file is the published one"
    }
    play $'hello world.dat\nhello.sh' first
    play "" second

    # The same size, within seconds of the first publish.
    printf 'HELLO FROM THE SERVER\n' >"$games/hello world.dat"
    "$publish" --parents "$games" "$list" "$out" >/dev/null 2>&1 || fail "$server: republish"
    run_check
    expect_eq "$server: the check passes at once after a republish: $said" 0 "$rc"
    play "hello world.dat" republished
    step=${cleanup_steps[-1]}
    unset 'cleanup_steps[-1]'
    eval "$step"
    wait_port_free 80 || fail "$server: stopped, it still holds port 80"
}

case_apache2() { server_case apache2; }
case_lighttpd() { server_case lighttpd; }

run_cases "${@:2}"
