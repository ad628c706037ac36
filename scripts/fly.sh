#!/usr/bin/env bash
# Flies with FlightGear: FlightGear drives the live panel, the panel's knobs
# and switches go back to FlightGear.
#   scripts/fly.sh [--aircraft NAME] [--serve [ADDRESS:]PORT] [--feed PORT] [--input PORT] [--headless]
#                  [-- FGFS_OPTIONS...]
# Defaults: --aircraft c172p, --serve 8080, --feed 5500 (FlightGear -> panel),
# --input 5501 (panel -> FlightGear). Where FlightGear is not installed, it
# offers to install Debian's (about 2 GB). It puts the panel's protocol into
# FlightGear's Protocol/ folder, starts fgfs (under Xvfb with --headless, or
# where there is no display), starts the live panel, prints the address to
# open, and stops both on Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."

aircraft=c172p
serve=8080
feed=5500
input=5501
headless=0
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --aircraft) aircraft=$2; shift 2 ;;
    --serve) serve=$2; shift 2 ;;
    --feed) feed=$2; shift 2 ;;
    --input) input=$2; shift 2 ;;
    --headless) headless=1; shift ;;
    --) shift; extra=("$@"); break ;;
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "fly: unknown option '$1' (--help lists them)" >&2; exit 2 ;;
  esac
done
for port in "$feed" "$input"; do
  [[ "$port" =~ ^[0-9]+$ ]] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ] ||
    { echo "fly: '$port' is not a UDP port (1 to 65535)" >&2; exit 2; }
done

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; elif command -v sudo >/dev/null; then sudo "$@"; else
    echo "fly: need root (or sudo) for: $*" >&2; return 1
  fi
}

fgfs=$(command -v fgfs || true)
[ -n "$fgfs" ] || [ ! -x /usr/games/fgfs ] || fgfs=/usr/games/fgfs
if [ -z "$fgfs" ]; then
  echo "fly: FlightGear is not installed. Debian's package 'flightgear' (about 2 GB with its data) provides it."
  answer=n
  if [ -t 0 ]; then read -r -p "Install it now with apt-get? [y/N] " answer; fi
  case "$answer" in
    y|Y|yes) as_root apt-get install -y flightgear xvfb dbus ;;
    *) echo "fly: not installed; install it with: sudo apt-get install flightgear xvfb" >&2; exit 1 ;;
  esac
  fgfs=$(command -v fgfs || echo /usr/games/fgfs)
fi

# fgfs --version names its data folder (FG_ROOT=...) and needs no display.
fg_root=$(QT_QPA_PLATFORM=offscreen "$fgfs" --version 2>/dev/null | sed -n 's/^FG_ROOT=//p' | head -1)
[ -n "$fg_root" ] && [ -d "$fg_root/Protocol" ] ||
  { echo "fly: cannot find FlightGear's Protocol/ folder (fgfs --version gave FG_ROOT='$fg_root')" >&2; exit 1; }
if ! cmp -s flightgear/jetpanel.xml "$fg_root/Protocol/jetpanel.xml"; then
  echo "fly: copying flightgear/jetpanel.xml into $fg_root/Protocol/"
  as_root install -m 644 flightgear/jetpanel.xml "$fg_root/Protocol/jetpanel.xml"
fi

if [ ! -x build/panelhost ] || [ ! -d build/modules ]; then
  echo "fly: building panelhost and the gauges (scripts/build.sh)"
  scripts/build.sh build >/dev/null
fi

mkdir -p build/logs
pids=()
stop() {
  trap - INT TERM EXIT
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop INT TERM EXIT

fg_command=("$fgfs" "--aircraft=$aircraft" "--generic=socket,out,10,127.0.0.1,$feed,udp,jetpanel"
            "--generic=socket,in,10,127.0.0.1,$input,udp,jetpanel" "${extra[@]}")
if [ "$headless" -eq 1 ] || [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  command -v Xvfb >/dev/null || { echo "fly: no display and no Xvfb: sudo apt-get install xvfb" >&2; exit 1; }
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1024x768x24 >build/logs/xvfb.log 2>&1 &
  pids+=($!)
  export DISPLAY=$display
  echo "fly: FlightGear runs without a window, on the virtual display $display"
fi
launcher=()
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || ! command -v dbus-run-session >/dev/null || launcher=(dbus-run-session --)
"${launcher[@]}" "${fg_command[@]}" >build/logs/fgfs.log 2>&1 &
pids+=($!)
echo "fly: fgfs started (log: build/logs/fgfs.log); it takes a minute or two to load its scenery"

build/panelhost run panels/jetpanel.ini --flightgear "$feed" --send "127.0.0.1:$input" --serve "$serve" &
pids+=($!)
# The panel prints the address to open as its first line.
wait -n "${pids[@]}" || true
echo "fly: stopped" >&2
