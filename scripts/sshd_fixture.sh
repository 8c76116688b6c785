#!/usr/bin/env bash
# A throwaway OpenSSH server on 127.0.0.1 for the SSH tests. Needs root (sshd, useradd).
#
#   sshd_fixture.sh start      starts one; prints its settings as key=value lines:
#                              dir, port, user, password, home, pid
#   sshd_fixture.sh stop DIR   stops the server started in DIR, removes its user and DIR
#
# The server has a fresh ed25519 host key, listens on 127.0.0.1 only, on a free port, and lets
# in only its own user: by password, or by any public key written to DIR/authorized_keys/USER.
set -euo pipefail

fail() {
    echo "sshd_fixture: $*" >&2
    exit 1
}

port_in_use() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# The account tools lock /etc/passwd: fixtures of test programs running in parallel take turns.
retry() {
    local attempt
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}

random_hex() {
    od -An -N"$1" -tx1 /dev/urandom | tr -d ' \n'
}

start() {
    [ "$(id -u)" -eq 0 ] || fail "needs root"
    local sshd
    sshd=$(command -v sshd || true)
    [ -n "$sshd" ] || sshd=/usr/sbin/sshd
    [ -x "$sshd" ] || fail "sshd is not installed"

    local dir
    dir=$(mktemp -d "${TMPDIR:-/tmp}/tikkaro-sshd.XXXXXX")
    # The user's session reads its home and the key files below with its own rights.
    chmod 755 "$dir"
    mkdir -p "$dir/home" "$dir/authorized_keys"
    mkdir -p /run/sshd
    chmod 755 /run/sshd
    ssh-keygen -q -t ed25519 -N '' -C '' -f "$dir/host_ed25519_key"

    local user password
    user="tkr$(random_hex 4)"
    password=$(random_hex 12)
    echo "$user" >"$dir/user"
    retry useradd -M -d "$dir/home" -s /bin/sh "$user" || fail "useradd failed"
    chown "$user" "$dir/home"
    # Through standard input, so the password never shows in a process list.
    retry chpasswd <<<"$user:$password" || fail "chpasswd failed"
    touch "$dir/authorized_keys/$user"
    chmod 644 "$dir/authorized_keys/$user"

    local attempt port
    for attempt in 1 2 3 4 5 6 7 8; do
        port=$((20000 + RANDOM % 40000))
        port_in_use "$port" && continue
        cat >"$dir/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $dir/host_ed25519_key
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys/%u
AllowUsers $user
StrictModes no
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin prohibit-password
PermitUserEnvironment no
AllowTcpForwarding no
AllowAgentForwarding no
X11Forwarding no
PrintMotd no
PrintLastLog no
MaxStartups 50
LogLevel VERBOSE
EOF
        "$sshd" -t -f "$dir/sshd_config" || fail "configuration rejected"
        rm -f "$dir/sshd.pid"
        : >"$dir/sshd.log"
        "$sshd" -f "$dir/sshd_config" -E "$dir/sshd.log" || continue
        # sshd writes its pid file once it listens; a port taken meanwhile ends it with a fatal line.
        local waited
        for waited in $(seq 100); do
            [ -s "$dir/sshd.pid" ] && break
            grep -q 'fatal\|Cannot bind' "$dir/sshd.log" && break
            sleep 0.05
        done
        if [ -s "$dir/sshd.pid" ]; then
            echo "dir=$dir"
            echo "port=$port"
            echo "user=$user"
            echo "password=$password"
            echo "home=$dir/home"
            echo "pid=$(cat "$dir/sshd.pid")"
            return 0
        fi
    done
    cat "$dir/sshd.log" >&2 || true
    stop "$dir"
    fail "sshd did not start"
}

stop() {
    local dir=${1:-}
    [ -n "$dir" ] || fail "usage: $0 stop DIR"
    # Only ever a folder this script made.
    case "$(basename "$dir")" in
    tikkaro-sshd.*) ;;
    *) fail "not a fixture folder: $dir" ;;
    esac
    [ -d "$dir" ] || return 0

    if [ -s "$dir/sshd.pid" ]; then
        local pid
        pid=$(cat "$dir/sshd.pid")
        kill "$pid" 2>/dev/null || true
        local waited
        for waited in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
    fi

    local user=""
    [ -s "$dir/user" ] && user=$(cat "$dir/user")
    if [[ "$user" =~ ^tkr[0-9a-f]{8}$ ]] && id "$user" >/dev/null 2>&1; then
        # Commands a test left running (a time limit closes the connection, not the command).
        local pid
        for pid in $(pgrep -u "$user" || true); do
            kill -KILL "$pid" 2>/dev/null || true
        done
        retry userdel -f "$user" || true
    fi
    rm -rf "$dir"
}

case "${1:-}" in
start) start ;;
stop) stop "${2:-}" ;;
*) fail "usage: $0 start | stop DIR" ;;
esac
