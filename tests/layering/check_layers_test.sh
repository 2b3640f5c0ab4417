#!/usr/bin/env bash
# Plants one include line at a time into a small source tree and checks what check-layers says:
# a forbidden include fails the check and is named by file and line, an allowed one passes.
# Usage: check_layers_test.sh <path of check-layers>
set -u
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# file | include line | verdict
while IFS='|' read -r file line want; do
  [ -n "$file" ] || continue
  rm -rf "$work/tree"
  mkdir -p "$work/tree/$(dirname "$file")"
  printf '// planted\n%s\n' "$line" >"$work/tree/$file"
  if out=$(bash "$check" "$work/tree" 2>&1); then got=pass; else got=fail; fi
  if [ "$got" != "$want" ]; then
    echo "$file with '$line': expected $want, got $got"
    echo "$out"
    failures=$((failures + 1))
  elif [ "$got" = fail ] && ! grep -q "^$file:2: " <<<"$out"; then
    echo "$file with '$line': the failure does not name $file:2"
    echo "$out"
    failures=$((failures + 1))
  fi
done <<'TABLE'
core/A.cpp|#include "core/B.h"|pass
core/A.cpp|#include <QString>|pass
core/A.cpp|#include "link/Session.h"|fail
core/A.cpp|#include "archive/TZip.h"|fail
core/A.cpp|#include "widgets/SharedDialogs.h"|fail
archive/A.cpp|#include <vector>|pass
archive/A.cpp|#include "core/Errors.h"|fail
archive/A.cpp|#include "boxtools/un.h"|fail
boxtools/A.cpp|#include "zlib.h"|pass
boxtools/A.cpp|#include "link/Session.h"|fail
boxtools/A.cpp|#include "core/Errors.h"|fail
link/A.cpp|#include "core/Errors.h"|pass
link/A.cpp|#include "widgets/SharedDialogs.h"|fail
link/A.cpp|#include <app/TForm1.h>|fail
link/A.cpp|  #  include "app/TForm1.h"|fail
link/A.cpp|#include "../core/Errors.h"|fail
widgets/A.cpp|#include "link/WaitProgress.h"|pass
widgets/A.cpp|#include "link/Session.h"|fail
flash/A.cpp|#include "archive/TZip.h"|pass
flash/A.cpp|#include "widgets/TDragDropPanel.h"|pass
flash/A.cpp|#include "multiboot/BootMenu.h"|fail
flash/sub/A.cpp|#include "settings/SettingsTransfer.h"|fail
flash/A.cpp|#include "app/TForm1.h"|fail
multiboot/A.h|#include "flash/FlashPage.h"|fail
multiboot/A.cpp|#include "app/TForm1.h"|fail
multiboot/A.cpp|#include "settings/SettingsTransfer.h"|fail
settings/A.cpp|#include "multiboot/BootMenu.h"|fail
settings/A.cpp|#include "flash/FlashPage.h"|fail
app/A.cpp|#include "multiboot/BootMenu.h"|pass
app/terminal/A.cpp|#include "app/TForm1.h"|pass
TABLE

if [ "$failures" -gt 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "every planted include got its verdict"
