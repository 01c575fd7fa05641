# Wall-clock timing of outside tools for the benchmark scripts (sourced).

best_of() { # command... : the best wall time of three runs, in seconds
  local best=""
  for i in 1 2 3; do
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    t1=$(date +%s.%N)
    best=$(awk -v a="$t0" -v b="$t1" -v best="$best" 'BEGIN { t = b - a; if (best == "" || t < best) best = t; print best }')
  done
  echo "$best"
}

best_of_ms() { # command... : the same in milliseconds
  awk -v s="$(best_of "$@")" 'BEGIN { print s * 1000 }'
}
