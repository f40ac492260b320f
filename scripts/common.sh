# Shared by ./scripts/demo, ./scripts/test, ./scripts/bench and ./scripts/fuzz. Source it; do not run it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-2}"

# Installs the Debian packages that are missing (idempotent; no network needed when all are there).
ensure_packages() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "== installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# libpcsclite-dev: the link library's PC/SC path is built on pcsc-lite.
BUILD_PACKAGES=(g++ cmake make pkg-config libgtest-dev libbenchmark-dev libssl-dev zlib1g-dev libpcsclite-dev)
# The fuzz targets: clang with libFuzzer and the sanitizers' runtime.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# What the PC/SC tests and benchmark run against: the service, its virtual reader, and the tools
# that give it a private namespace (unshare is in util-linux; ip in iproute2).
PCSC_PACKAGES=(pcscd vsmartcard-vpcd iproute2 util-linux)

# build <folder> [cmake options...] [-- targets...]
build() {
  local dir="$1"
  shift
  local options=() targets=()
  while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
  [ "$#" -gt 0 ] && shift
  targets=("$@")
  cmake -S "$ROOT" -B "$ROOT/$dir" "${options[@]}" >/dev/null
  if [ "${#targets[@]}" -gt 0 ]; then
    cmake --build "$ROOT/$dir" -j"$JOBS" --target "${targets[@]}"
  else
    cmake --build "$ROOT/$dir" -j"$JOBS"
  fi
}
