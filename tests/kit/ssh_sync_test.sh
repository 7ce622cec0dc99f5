#!/usr/bin/env bash
# sync to an origin reached over ssh with rsync: an sshd of the test's own on 127.0.0.1:22 of a
# private network namespace, a key made for the test, and the real ssh and rsync.
#
#   ssh_sync_test.sh [CASE]...
source "$(dirname "$0")/../lib/suite.sh"
for tool in /usr/sbin/sshd ssh ssh-keygen rsync; do
    require $tool
done

ssh_dir=$work/ssh
mkdir -p "$ssh_dir"
ssh-keygen -q -t ed25519 -N '' -f "$ssh_dir/host_key" || exit 1
ssh-keygen -q -t ed25519 -N '' -f "$ssh_dir/client_key" || exit 1
cp "$ssh_dir/client_key.pub" "$ssh_dir/authorized_keys"
chmod 600 "$ssh_dir/authorized_keys"
cat >"$ssh_dir/sshd_config" <<CONF
ListenAddress 127.0.0.1:22
HostKey $ssh_dir/host_key
AuthorizedKeysFile $ssh_dir/authorized_keys
PidFile $ssh_dir/sshd.pid
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
CONF
cat >"$ssh_dir/ssh_config" <<CONF
Host origin.test
    HostName 127.0.0.1
    Port 22
    User $(id -un)
    IdentityFile $ssh_dir/client_key
    IdentitiesOnly yes
    StrictHostKeyChecking no
    UserKnownHostsFile /dev/null
    BatchMode yes
    LogLevel ERROR
CONF
# The privilege separation folder that Debian's service would make.
[ "$(id -u)" = 0 ] && mkdir -p /run/sshd
/usr/sbin/sshd -f "$ssh_dir/sshd_config" -E "$ssh_dir/sshd.log" || { cat "$ssh_dir/sshd.log" >&2; exit 1; }
cleanup_steps+=('kill "$(cat "$ssh_dir/sshd.pid")" 2>/dev/null')
ssh_command="ssh -F $ssh_dir/ssh_config"
i=0
until $ssh_command origin.test true 2>/dev/null; do
    i=$((i + 1))
    [ $i -lt 100 ] || { echo "sshd does not answer:" >&2; cat "$ssh_dir/sshd.log" >&2; exit 1; }
    sleep 0.1
done

fixture() {
    games=$work/games staging=$work/staging/launcher remote=$work/remote/launcher
    mkdir -p "$games" "$work/staging"
    printf 'hello over ssh\n' >"$games/hello world.dat"
    printf '#!/bin/sh\n' >"$games/run.sh"
    printf 'kept\n' >"$games/kept.dat"
    printf 'Hello|run.sh|hello world.dat\nKept|run.sh|kept.dat\n' >"$work/list"
    "$publish" "$games" "$work/list" "$staging" >/dev/null 2>&1 || fail "publish"
}

remote_sync() { # ARGS... -> sets rc and err
    err=$("$publisher" sync --ssh "$ssh_command" "$@" 2>&1 >/dev/null)
    rc=$?
}

case_sync_over_ssh() {
    fixture
    remote_sync --parents "$staging" "$work/local/launcher" "origin.test:$remote"
    expect_eq "sync to a remote and a local origin: $err" 0 "$rc"
    expect_eq "the remote origin holds the published folder, times and all" \
        "$(snapshot "$staging")" "$(snapshot "$remote")"
    [ -L "$remote" ] || fail "the remote origin is a link switched in one step"
    local kept_inode
    kept_inode=$(stat -L -c %i "$remote/kept.dat")

    printf 'HELLO OVER SSH\n' >"$games/hello world.dat"
    "$publish" "$games" "$work/list" "$staging" >/dev/null 2>&1 || fail "republish"
    remote_sync "$staging" "origin.test:$remote"
    expect_eq "a second sync: $err" 0 "$rc"
    expect_eq "the remote origin holds the new publish" "$(snapshot "$staging")" "$(snapshot "$remote")"
    expect_eq "an unchanged file is linked to the copy the remote origin had, not sent again" \
        "$kept_inode" "$(stat -L -c %i "$remote/kept.dat")"
    "$publisher" rollback "$remote" >/dev/null 2>"$work/err"
    expect_eq "the remote origin rolls back: $(cat "$work/err")" "hello over ssh" "$(cat "$remote/hello world.dat")"
}

case_refusals_over_ssh() {
    fixture
    mkdir -p "$work/site"
    printf '<html>\n' >"$work/site/index.html"
    remote_sync "$staging" "origin.test:$work/site"
    expect_eq "a remote folder that is no publish: exit status" 1 "$rc"
    expect_contains "a remote folder that is no publish" "$err" "is not a folder that a publish made"
    expect_eq "it is untouched" "index.html" "$(ls -A "$work/site")"
    remote_sync "$staging" "origin.test:relative/launcher"
    expect_eq "a relative remote path: exit status" 1 "$rc"
    remote_sync "$staging" "nowhere.test:$remote"
    expect_eq "an origin ssh cannot reach: exit status" 1 "$rc"
    expect_contains "an origin ssh cannot reach" "$err" "could not lock 'nowhere.test:$remote'"

    # The remote lock holds for the whole run: a hook keeps the first run going.
    printf '#!/bin/sh\n: >"%s"\ni=0\nwhile [ ! -e "%s" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done\n' \
        "$work/holding" "$work/release" >"$work/hold"
    chmod +x "$work/hold"
    "$publisher" sync --parents --ssh "$ssh_command" --hook "$work/hold" "$staging" "origin.test:$remote" \
        >/dev/null 2>&1 &
    local held=$! i=0
    while [ ! -e "$work/holding" ] && [ $i -lt 600 ] && kill -0 $held 2>/dev/null; do sleep 0.1; i=$((i + 1)); done
    [ -e "$work/holding" ] || fail "the held sync reaches its hook"
    remote_sync "$staging" "origin.test:$remote"
    expect_eq "a second sync into the locked remote origin: exit status" 1 "$rc"
    expect_contains "a second sync into the locked remote origin" "$err" "is running"
    : >"$work/release"
    wait $held
    expect_eq "the held sync ends well" 0 "$?"
    remote_sync "$staging" "origin.test:$remote"
    expect_eq "the lock goes with its run" 0 "$rc"
}

run_cases "$@"
