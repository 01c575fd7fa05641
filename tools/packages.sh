# Installs Debian packages that are missing (sourced by ./run, the benchmarks and the real-file scripts).
# Several checkouts on one machine may install at once: with TAV_APT_LOCK naming a lock file, apt runs
# under it.

install_missing() { # package...
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "installing: ${missing[*]}" >&2
  local sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  local lock=(); [ -n "${TAV_APT_LOCK:-}" ] && lock=(flock "$TAV_APT_LOCK")
  "${lock[@]}" $sudo apt-get update -qq
  "${lock[@]}" $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}
