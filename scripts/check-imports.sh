#!/usr/bin/env bash
# check-imports.sh OBJDUMP MODULE_DIR: every Windows module in MODULE_DIR imports only DLLs that ship with
# Windows, exports the host's entry points under their exact names, and declares Windows Vista (6.0) as the
# system and subsystem version it needs.
set -euo pipefail
objdump=$1
dir=$2
allowed='^(KERNEL32|USER32|GDI32|COMDLG32|COMCTL32|SHELL32|OLE32|OLEAUT32|ADVAPI32|AVIFIL32|MSVFW32|WINMM|BCRYPT|msvcrt)\.dll$'
status=0
# Windows finds DLLs whatever the letter case of their names; import libraries spell some in lower case.
shopt -s nullglob nocasematch
modules=("$dir"/*.ape)
if ((${#modules[@]} == 0)); then
  echo "no modules in $dir" >&2
  exit 1
fi
for module in "${modules[@]}"; do
  dump=$("$objdump" -p "$module")
  while read -r dll; do
    if ! [[ "$dll" =~ $allowed ]]; then
      echo "$(basename "$module") imports $dll, which does not ship with Windows" >&2
      status=1
    fi
  done < <(sed -n 's/^\s*DLL Name: //p' <<<"$dump")
  exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p' <<<"$dump")
  if ! grep -qx '_AVS_APE_RetrFunc' <<<"$exports"; then
    echo "$(basename "$module") does not export _AVS_APE_RetrFunc by that exact name (exports: $exports)" >&2
    status=1
  fi
  for field in MajorOSystemVersion MajorSubsystemVersion; do
    if ! grep -Eq "^$field\s+6$" <<<"$dump"; then
      echo "$(basename "$module") does not declare version 6 in $field: $(grep "^$field" <<<"$dump")" >&2
      status=1
    fi
  done
  if [ "$(basename "$module")" = buffer.ape ] && ! grep -qx '_AVS_APE_SetExtInfo' <<<"$exports"; then
    echo "buffer.ape does not export _AVS_APE_SetExtInfo by that exact name" >&2
    status=1
  fi
done
exit $status
