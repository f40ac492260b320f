#!/usr/bin/env bash
# Runs one PC/SC test program against a pcscd of its own, with the virtual reader of
# vsmartcard-vpcd, inside private mount, network and PID namespaces: nothing else on the machine
# talks to this pcscd, its reader ports are private, and whatever the run leaves behind dies with
# the namespace.
#
#   with-pcscd.sh --ready <pcsc_ready> [--late] [--] <program> [args...]
#
# The program plays the card itself: it connects to the reader's slot 0 on 127.0.0.1 at
# $BREVON_VPCD_PORT (slot 1 one port up). Normally pcscd is serving before the program starts.
# With --late the program starts first (its libraries load with no service running); it writes a
# line to the fifo $BREVON_PCSC_LOADED when it is ready for the service, and the wrapper answers on
# the fifo $BREVON_PCSC_STARTED once pcscd serves. Readiness is the reader being listed, never a
# pause. pcscd (and a --late program) are stopped by their PIDs on every exit path.
set -euo pipefail

ready_tool=""
late=0
while [ "$#" -gt 0 ]; do
  case "$1" in
    --ready) ready_tool="$2"; shift 2 ;;
    --late) late=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ -z "$ready_tool" ] || [ "$#" -eq 0 ]; then
  echo "usage: with-pcscd.sh --ready <pcsc_ready> [--late] [--] <program> [args...]" >&2
  exit 2
fi

if [ -z "${BREVON_PCSC_PRIVATE:-}" ]; then
  options=(--mount --net --pid --fork --mount-proc --kill-child)
  [ "$(id -u)" -eq 0 ] || options+=(--map-root-user)
  again=(--ready "$ready_tool")
  [ "$late" -eq 0 ] || again+=(--late)
  # --kill-child: if this wrapper is killed, the namespace's first process goes too, and with it
  # every process of the PID namespace.
  exec env BREVON_PCSC_PRIVATE=1 unshare "${options[@]}" -- "$0" "${again[@]}" -- "$@"
fi

# ---- inside the namespaces ----
ip link set lo up
mount -t tmpfs -o mode=0755 tmpfs /run  # pcscd's socket folder, private to this run
mkdir -p /run/pcscd

state="$(mktemp -d /tmp/brevon-pcscd.XXXXXX)"
pcscd_pid=""
program_pid=""

stop() {
  local status=$?
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
    kill -TERM "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  if [ -n "$pcscd_pid" ]; then
    kill -TERM "$pcscd_pid" 2>/dev/null || true
    wait "$pcscd_pid" 2>/dev/null || true
  fi
  if [ "$status" -ne 0 ] && [ -s "$state/pcscd.log" ]; then
    echo "---- pcscd log ----" >&2
    cat "$state/pcscd.log" >&2
  fi
  rm -rf "$state"
  exit "$status"
}
trap stop EXIT
trap 'exit 143' TERM INT

export BREVON_VPCD_PORT="${BREVON_VPCD_PORT:-35963}"
mkdir "$state/reader.conf.d"
libpath="$(awk '$1 == "LIBPATH" { print $2 }' /etc/reader.conf.d/vpcd 2>/dev/null || true)"
libpath="${libpath:-/usr/lib/pcsc/drivers/serial/libifdvpcd.so}"
cat >"$state/reader.conf.d/vpcd" <<CONF
FRIENDLYNAME "Virtual PCD"
DEVICENAME /dev/null:$BREVON_VPCD_PORT
LIBPATH $libpath
CHANNELID $BREVON_VPCD_PORT
CONF

start_pcscd() {
  pcscd --foreground --config "$state/reader.conf.d" >"$state/pcscd.log" 2>&1 &
  pcscd_pid=$!
  "$ready_tool" /run/pcscd "Virtual PCD 00 00" 20000
}

if [ "$late" -eq 0 ]; then
  start_pcscd
  timeout --kill-after=10 600 "$@"
  exit $?
fi

mkfifo "$state/loaded" "$state/started"
# Both ends are opened read-write, so neither side blocks opening its fifo before the other.
exec 3<>"$state/loaded" 4<>"$state/started"
export BREVON_PCSC_LOADED="$state/loaded" BREVON_PCSC_STARTED="$state/started"
timeout --kill-after=10 600 "$@" &
program_pid=$!
if ! read -r -t 60 -u 3 _; then
  echo "with-pcscd.sh: the program never asked for the service" >&2
  exit 1
fi
start_pcscd
echo started >&4
set +e
wait "$program_pid"
status=$?
set -e
program_pid=""
exit "$status"
