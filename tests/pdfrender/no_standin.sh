#!/bin/bash
# In a Wine prefix without the stand-in of the Windows PDF API (as on a system without the PDF class), a PDF gets
# no renderer and fails with the generic text; nothing crashes. Usage: no_standin.sh WINE_RUN BUILD_DIR
set -u
[ $# -eq 2 ] || { echo "usage: no_standin.sh WINE_RUN BUILD_DIR" >&2; exit 2; }
run="$1" build="$2"
prefix="$build/wineprefix-nopdf"
file="$build/no-standin.pdf"
printf '%%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%%%EOF\n' >"$file"
out=$(TAV_PDF_STANDIN=0 "$run" --prefix "$prefix" "$build/tools/tavinspect.exe" "Z:$file" --render | tr -d '\r')
rc=$?
echo "$out"
[ $rc = 0 ] || { echo "FAIL tavinspect ended with $rc"; exit 1; }
for line in "accepted: yes" "render: no" "render-needs-password: no" "load: failed" "clean-copy: yes"; do
  grep -qx "$line" <<<"$out" || { echo "FAIL missing '$line'"; exit 1; }
done
[ ! -e "$prefix/drive_c/windows/system32/Windows.Data.Pdf.dll" ] || { echo "FAIL the stand-in is in the prefix"; exit 1; }
echo ok
