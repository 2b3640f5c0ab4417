#!/usr/bin/busybox sh
# Login program of the simulated box's telnet server. BusyBox telnetd runs it on the session's
# pty (outside the chroot, so the stored hashes stay out of the box); after a good login it
# starts the box's shell inside the chroot.
CTL=$SIMBOX_CTL
ROOT=$SIMBOX_ROOT
BB=/usr/bin/busybox
CR=$(printf '\r')

fault() {
    v=$($BB cat "$CTL/faults/$1" 2>/dev/null)
    echo "${v:-$2}"
}
stall() { exec $BB sleep 2147483647; }

[ "$(fault login_stall none)" = silent ] && stall
{ IFS= read -r salt; IFS= read -r userhash; IFS= read -r pwhash; } < "$CTL/login"

tries=0
while [ $tries -lt 3 ]; do
    printf '\r\ndreambox login: '
    IFS= read -r user || exit 0
    user=${user%"$CR"}
    [ "$(fault login_stall none)" = login ] && stall
    $BB stty -echo 2>/dev/null
    printf 'Password: '
    IFS= read -r pw || exit 0
    $BB stty echo 2>/dev/null
    pw=${pw%"$CR"}
    printf '\r\n'
    [ "$(fault login_stall none)" = password ] && stall
    uh=$(printf '%s' "$user" | $BB sha256sum)
    ph=$(printf '%s%s' "$salt" "$pw" | $BB sha256sum)
    if [ "$(fault refuse_login 0)" != 1 ] && [ "${uh%% *}" = "$userhash" ] &&
        [ "${ph%% *}" = "$pwhash" ]; then
        exec $BB chroot "$ROOT" /bin/env -i HOME=/ TERM="${TERM:-vt100}" USER="$user" \
            LOGNAME="$user" SHELL=/bin/sh PATH=/bin:/sbin:/usr/bin:/usr/sbin /bin/sh -l
    fi
    printf 'Login incorrect\r\n'
    tries=$((tries + 1))
done
exit 1
