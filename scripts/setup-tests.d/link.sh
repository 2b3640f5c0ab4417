#!/usr/bin/env bash
# Machine set-up for the device-link tests (idempotent).
# - The vsftpd instances that the FTP client tests start on their own loopback addresses log in
#   through a PAM service of their own, backed by a pam_userdb database with one test account.
# - The Debian package may start a system vsftpd on every address, port 21; the test servers (and
#   the simulated box) need port 21 on their own loopback addresses, so the system service is off.
set -euo pipefail

dir=/var/lib/bl-link-test
db=$dir/vsftpd-users.db
pam=/etc/pam.d/bl-link-test-vsftpd
# The account of the test servers only; it exists nowhere but in this database.
user=root
password='dream box;"$(x)@:'

mkdir -p "$dir"
chmod 700 "$dir"
# Rewritten only when it does not hold exactly the test account.
BL_USER="$user" BL_PASSWORD="$password" perl -MDB_File -MFcntl -e '
  my %h;
  if (-s $ARGV[0] && tie %h, "DB_File", $ARGV[0], O_RDONLY, 0600, $DB_HASH) {
    my $ok = (scalar(keys %h) == 1 && ($h{$ENV{BL_USER}} // "") eq $ENV{BL_PASSWORD});
    untie %h;
    exit 0 if $ok;
  }
  tie %h, "DB_File", $ARGV[0], O_RDWR | O_CREAT | O_TRUNC, 0600, $DB_HASH or die "$ARGV[0]: $!";
  $h{$ENV{BL_USER}} = $ENV{BL_PASSWORD};
  untie %h;' "$db"

want="auth required pam_userdb.so db=$dir/vsftpd-users
account required pam_permit.so
session required pam_permit.so"
if [ ! -f "$pam" ] || [ "$(cat "$pam")" != "$want" ]; then
  printf '%s\n' "$want" > "$pam"
fi

if [ -d /run/systemd/system ]; then
  if systemctl is-enabled --quiet vsftpd.service 2>/dev/null || systemctl is-active --quiet vsftpd.service 2>/dev/null; then
    systemctl disable --now vsftpd.service >/dev/null 2>&1 || true
  fi
elif [ -x /etc/init.d/vsftpd ] && /etc/init.d/vsftpd status >/dev/null 2>&1; then
  /etc/init.d/vsftpd stop >/dev/null 2>&1 || true
fi
