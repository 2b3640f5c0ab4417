#!/usr/bin/env bash
# Machine set-up for the simulated box: PowerPC programs run through qemu-user-static by way of
# binfmt_misc (with the F flag, so they also run inside the box's chroot).
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
  $SUDO mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
fi
if [ ! -e /proc/sys/fs/binfmt_misc/qemu-ppc ]; then
  $SUDO update-binfmts --enable qemu-ppc >/dev/null 2>&1 || true
fi
if [ ! -e /proc/sys/fs/binfmt_misc/qemu-ppc ]; then
  # binfmt-support did not register it (no unit ran): register the interpreter by hand.
  interp=/usr/libexec/qemu-binfmt/ppc-binfmt-P
  [ -x "$interp" ] || interp=/usr/bin/qemu-ppc-static
  echo ":qemu-ppc:M::\\x7fELF\\x01\\x02\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x14:\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff:$interp:PF" |
    $SUDO tee /proc/sys/fs/binfmt_misc/register >/dev/null
fi
grep -q '^flags: .*F' /proc/sys/fs/binfmt_misc/qemu-ppc ||
  echo "setup-tests.d/box.sh: qemu-ppc is registered without the F flag; PowerPC programs will not run inside the simulated box" >&2
