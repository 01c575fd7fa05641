#!/bin/bash
# The clean copy against `qpdf --object-streams=disable` on a generated 20,000-page file, without and with object
# streams; prints `cleancopy SET ours_ms qpdf_ms ratio` (qpdf_ms / ours_ms, target at least 1.0) and the peak memory
# of both (`cleancopy-memory SET ours_MiB qpdf_MiB`). qpdf runs natively; ours under Wine (start-up not timed).
set -euo pipefail
data="$B64/bench-cleancopy-data"
python3 "$ROOT/bench/cleancopy/make_data.py" "$data" >&2
sets=(classic "$data/pages.pdf" objstm "$data/pages-objstm.pdf")
ours=$("$ROOT/cmake/wine-run" --prefix "$WINEPREFIX" "$B64/bench/cleancopy/bench_cleancopy.exe" \
  classic "Z:$data/pages.pdf" objstm "Z:$data/pages-objstm.pdf" | tr -d '\r')
for ((i = 0; i < ${#sets[@]}; i += 2)); do
  set="${sets[i]}" file="${sets[i+1]}"
  read -r ours_ms ours_mib < <(awk -v s="$set" '$1 == s {print $2, $4}' <<<"$ours")
  read -r qpdf_ms qpdf_mib < <(python3 - "$file" "$data/qpdf-out.pdf" <<'PY'
import resource, subprocess, sys, time
best = None
for _ in range(3):
    t = time.perf_counter()
    subprocess.run(["qpdf", "--object-streams=disable", sys.argv[1], sys.argv[2]], check=True)
    ms = (time.perf_counter() - t) * 1000
    best = ms if best is None or ms < best else best
print("%.1f %.1f" % (best, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024))
PY
)
  awk -v s="$set" -v o="$ours_ms" -v q="$qpdf_ms" 'BEGIN {printf "cleancopy %s %.1f %.1f %.2f\n", s, o, q, q / o}'
  echo "cleancopy-memory $set $ours_mib $qpdf_mib"
done
