#!/bin/bash
# Checks the export tables and imports of the 64-bit plug-in files given (the one the tests load and
# the one that ships) and of the 32-bit one named by TAV_DLL32 (set by ./run test): the fourteen
# plain names, and no runtime DLL imported. The test file frees Viewer records by decommitting their
# pages (VirtualFree); the shipped files must not carry that test aid.
set -u
[ $# -eq 2 ] && [ "${1#-}" = "$1" ] && [ "${2#-}" = "$2" ] || { echo "usage: check_exports.sh TEST_WLX64 SHIPPED_WLX64" >&2; exit 2; }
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
check "$2" x86_64-w64-mingw32-objdump
poisoned() { "$2" -p "$1" | grep -q '[[:space:]]VirtualFree$'; }
if ! poisoned "$1" x86_64-w64-mingw32-objdump; then echo "FAIL $1: the test file does not poison freed records"; fail=1; fi
if poisoned "$2" x86_64-w64-mingw32-objdump; then echo "FAIL $2: the shipped file poisons freed records"; fail=1; fi
if [ -n "${TAV_DLL32:-}" ]; then
  check "$TAV_DLL32" i686-w64-mingw32-objdump
  if poisoned "$TAV_DLL32" i686-w64-mingw32-objdump; then echo "FAIL $TAV_DLL32: the shipped file poisons freed records"; fail=1; fi
else
  echo "FAIL TAV_DLL32 not set: the 32-bit file was not checked"; fail=1
fi
exit $fail
