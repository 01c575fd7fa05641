#!/bin/bash
# The plug-in files import nothing of the Windows PDF API, the stream bridge or the Windows Runtime statically:
# those are found at run time, so that both files load on Windows 7. Checks the 64-bit file given and the 32-bit
# one named by TAV_DLL32.
set -u
[ $# -eq 1 ] && [ "${1#-}" = "$1" ] || { echo "usage: check_imports.sh WLX64" >&2; exit 2; }
fail=0
check() {
  local file="$1" dump="$2" imports
  imports=$("$dump" -p "$file" | awk '/DLL Name:/{print tolower($3)} /^\t[0-9a-f]+[ \t]+[0-9]+[ \t]+/{print $NF}')
  for bad in combase.dll shcore.dll windows.data.pdf.dll api-ms-win-core-winrt RoGetActivationFactory \
             WindowsCreateString WindowsDeleteString CreateRandomAccessStreamOverStream PdfCreateRenderer; do
    if grep -qi -- "$bad" <<<"$imports"; then echo "FAIL $file imports $bad"; fail=1; fi
  done
  grep -q D3D11CreateDevice <<<"$imports" || { echo "FAIL $file: import list not read"; fail=1; }
}
check "$1" x86_64-w64-mingw32-objdump
if [ -n "${TAV_DLL32:-}" ]; then
  check "$TAV_DLL32" i686-w64-mingw32-objdump
else
  echo "FAIL TAV_DLL32 not set: the 32-bit file was not checked"; fail=1
fi
[ $fail = 0 ] && echo ok
exit $fail
