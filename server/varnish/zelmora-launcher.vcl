# Varnish in front of the zelmora launcher's origin (an nginx with
# server/nginx/zelmora-launcher.conf and what zelmora-publisher publish wrote).
#
#   varnishd -a :80 -f /etc/varnish/zelmora-launcher.vcl -s file,/var/lib/varnish/zelmora.bin,50G
#
# (file storage: the games are larger than memory; size it for every published file.)
# Set the origin's address below. Game files are kept for 10 minutes, then revalidated with the
# origin; chunks (/launcher/chunks/) for a year; the two token answers are always asked of the
# origin. A republish reaches every player at once when publish runs the varnish-ban or
# http-purge hook (server/hooks/), otherwise within those 10 minutes. See server/README.md.
vcl 4.1;

backend origin {
    .host = "192.0.2.10";
    .port = "80";
    # A 1 GiB file on a slow origin is one long answer, not a dead one.
    .between_bytes_timeout = 60s;
}

# Who may drop kept copies (the publish hooks run on these machines).
acl purgers {
    "127.0.0.1";
    "::1";
}

sub vcl_recv {
    # The launcher asks in absolute form ("GET http://host/launcher/x HTTP/1.1"); the kept copy
    # must be the one a plain "/launcher/x" finds, and the origin wants the path.
    if (req.url ~ "^[hH][tT][tT][pP]://") {
        set req.http.Host = regsub(req.url, "^[^:]+://([^/]*).*$", "\1");
        set req.url = regsub(req.url, "^[^:]+://[^/]*", "");
        if (req.url == "") {
            set req.url = "/";
        }
    }
    if (req.method == "PURGE") {
        if (client.ip !~ purgers) {
            return (synth(405, "Not allowed"));
        }
        return (purge);
    }
    if (req.method != "GET" && req.method != "HEAD") {
        return (synth(405, "Not allowed"));
    }
    # Nothing is compressed: the launcher stores the body as it arrives and checks its length.
    unset req.http.Accept-Encoding;
    # The token answers decide what players see; a republish must show at once.
    if (req.url ~ "^/launcher/(directory|versioncheck)\.php$") {
        return (pass);
    }
    # No variant per player: the files are the same for everyone.
    unset req.http.Cookie;
    return (hash);
}

sub vcl_hash {
    # One site: the path alone names a file, whatever Host a hook or a player sent.
    hash_data(req.url);
    return (lookup);
}

sub vcl_miss {
    # A HEAD that finds no copy is asked of the origin as a HEAD: fetching the whole file to
    # answer it would cost the origin the file that an update by chunks spares it.
    if (req.method == "HEAD") {
        return (pass);
    }
    return (fetch);
}

sub vcl_backend_fetch {
    # With http_gzip_support on, Varnish asks the origin for gzip itself.
    unset bereq.http.Accept-Encoding;
}

sub vcl_backend_response {
    # For bans that the ban lurker can apply without a request (varnish-ban hook).
    set beresp.http.x-url = bereq.url;
    set beresp.do_gzip = false;
    set beresp.do_gunzip = false;
    # Never serve an expired copy: in a grace window a HEAD could get the old tag and the GET
    # after it the new bytes.
    set beresp.grace = 0s;
    if (bereq.uncacheable) {
        return (deliver);
    }
    # A 404 for a file a republish withdrew, or an origin failure, must not outlive that moment;
    # nor may one player's cookie reach the others.
    if (beresp.status != 200 || beresp.http.Set-Cookie) {
        set beresp.ttl = 0s;
        set beresp.uncacheable = true;
        return (deliver);
    }
    # A chunk is named by its digest: its bytes never change, so no publish has to drop it.
    if (bereq.url ~ "^/launcher/chunks/") {
        set beresp.ttl = 365d;
        return (deliver);
    }
    set beresp.ttl = 10m;
    # After the TTL a conditional request to the origin keeps an unchanged copy.
    set beresp.keep = 1d;
    return (deliver);
}

sub vcl_deliver {
    unset resp.http.x-url;
}
