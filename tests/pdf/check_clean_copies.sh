#!/bin/bash
# The clean copies of the tests' PDF files (written into BUILD_DIR/pdf-clean-copies by the test
# PdfCleanCopy.CopiesOfTheTestFilesForQpdf) pass `qpdf --check` without errors or warnings, and the copy of a catalog
# whose /Pages is the page itself keeps that page's text (pdftotext). Usage: check_clean_copies.sh BUILD_DIR
set -u
copies="$1/pdf-clean-copies"
fail=0 checked=0
for copy in "$copies"/*.pdf; do
  [ -e "$copy" ] || continue
  checked=$((checked + 1))
  check=$(qpdf --check "$copy" 2>&1)
  rc=$?
  if [ $rc != 0 ]; then
    echo "FAIL qpdf --check ended with $rc on the copy of $(basename "$copy"):"
    echo "$check"
    fail=1
  fi
done
[ $checked -ge 30 ] || { echo "FAIL only $checked copies in $copies"; fail=1; }
text=$(pdftotext "$copies/pdf-fixtures-page-root.pdf" - 2>&1)
grep -q "Page as its own tree" <<<"$text" || { echo "FAIL the copy of page-root.pdf gives the text: $text"; fail=1; }
[ $fail = 0 ] && echo "ok: $checked copies pass qpdf --check"
exit $fail
