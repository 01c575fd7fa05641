#!/bin/bash
# Checks the export tables and imports of the 64-bit plug-in file given and of the 32-bit one
# named by TAV_DLL32 (set by ./run test): the fourteen plain names, and no runtime DLL imported.
set -u
want="ListCloseWindow ListGetDetectString ListGetPreviewBitmap ListGetPreviewBitmapW ListLoad ListLoadNext ListLoadNextW ListLoadW ListPrint ListPrintW ListSearchText ListSearchTextW ListSendCommand ListSetDefaultParams"
fail=0
check() {
  local file="$1" dump="$2"
  local names
  names=$("$dump" -p "$file" | awk '/\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^[ \t]*\[/{print $NF;next} t&&NF==0{t=0}' | sort | tr '\n' ' ' | sed 's/ $//')
  if [ "$names" != "$want" ]; then echo "FAIL $file exports: $names"; fail=1; else echo "ok $file exports"; fi
  local imports
  imports=$("$dump" -p "$file" | awk '/DLL Name:/{print tolower($3)}' | sort -u | tr '\n' ' ')
  for bad in libstdc++ libgcc libwinpthread; do
    if echo "$imports" | grep -q "$bad"; then echo "FAIL $file imports $bad ($imports)"; fail=1; fi
  done
  echo "imports of $file: $imports"
}
check "$1" x86_64-w64-mingw32-objdump
if [ -n "${TAV_DLL32:-}" ]; then
  check "$TAV_DLL32" i686-w64-mingw32-objdump
else
  echo "FAIL TAV_DLL32 not set: the 32-bit file was not checked"; fail=1
fi
exit $fail
