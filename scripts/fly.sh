#!/usr/bin/env bash
# Flies with FlightGear: FlightGear drives the live panel, the panel's knobs
# and switches go back to FlightGear.
#   scripts/fly.sh [--aircraft NAME] [--airport ICAO] [--serve [ADDRESS:]PORT] [--feed PORT]
#                  [--input PORT] [--fg-host ADDRESS] [--light | --full] [--headless]
#                  [-- FGFS_OPTIONS...]
# Defaults: --aircraft c172p, --airport KSFO (runway 28R; FlightGear's own
# default start does not hold on software rendering), --serve 8080, --feed
# 5500 (FlightGear -> panel), --input 5501 (panel -> FlightGear). An
# --airport, --lat/--lon or --carrier among FGFS_OPTIONS wins over
# --airport. It checks first that its ports are free: a second fly.sh
# starts nothing. Where FlightGear is not installed, it offers to install
# Debian's (about 2 GB). It puts the panel's protocol into
# a folder of your own that it names to fgfs (--data), starts fgfs (under
# Xvfb with --headless, or where there is no display), starts the live panel
# and prints the address to open.
#   --light / --full  FlightGear's lighter options (no sound, clouds or
#                     scenery download, a small window), or its own. By
#                     default light where the rendering is in software
#                     (Xvfb, llvmpipe), which otherwise stalls and crashes.
#   --fg-host ADDRESS FlightGear runs on another PC at ADDRESS: no fgfs here;
#                     the panel takes its feed from the network and sends
#                     back to ADDRESS, and the options for that fgfs are
#                     printed.
# If FlightGear ends (or crashes), the tail of its log is shown and the
# panel stays up, showing the feed as lost. Where it was killed by a signal
# in its first minutes, it says what it tried and the options that hold,
# and (on a terminal) asks whether to start FlightGear again with them.
# The logs are build/logs/fgfs-FEED.log and xvfb-FEED.log, apart for each
# feed port. Ctrl-C, SIGTERM or SIGHUP stop everything it started (fgfs,
# its session bus, Xvfb, the panel). It exits 0 only when nothing ended on
# its own; otherwise non-zero, naming what did.
set -euo pipefail
# A shell started with SIGINT ignored (in the background of a script, or
# under nohup) cannot trap it: start again with it restored, so that SIGINT
# stops everything here too.
if [ -z "${FLY_INT_RESTORED:-}" ] && [ -r /proc/$$/status ] &&
   (( 0x$(awk '/^SigIgn:/ {print $2}' /proc/$$/status) & 0x2 )); then
  FLY_INT_RESTORED=1 exec env --default-signal=INT "$0" "$@"
fi
cd "$(dirname "$0")/.."

aircraft=c172p
airport=
serve=8080
feed=5500
input=5501
headless=0
render=auto
fg_host=
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --aircraft) aircraft=$2; shift 2 ;;
    --airport) airport=$2; shift 2 ;;
    --serve) serve=$2; shift 2 ;;
    --feed) feed=$2; shift 2 ;;
    --input) input=$2; shift 2 ;;
    --fg-host) fg_host=$2; shift 2 ;;
    --light) render=light; shift ;;
    --full) render=full; shift ;;
    --headless) headless=1; shift ;;
    --) shift; extra=("$@"); break ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "fly: unknown option '$1' (--help lists them)" >&2; exit 2 ;;
  esac
done
for port in "$feed" "$input"; do
  [[ "$port" =~ ^[0-9]+$ ]] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ] ||
    { echo "fly: '$port' is not a UDP port (1 to 65535)" >&2; exit 2; }
done
if [ -n "$airport" ] && ! [[ "$airport" =~ ^[A-Za-z0-9]{2,8}$ ]]; then
  echo "fly: --airport '$airport' is not an airport's code (KSFO, say)" >&2
  exit 2
fi
if [ -n "$fg_host" ] && ! [[ "$fg_host" =~ ^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$ ]]; then
  echo "fly: --fg-host '$fg_host' is not an address or host name" >&2
  exit 2
fi
panelhost=${PANELHOST:-build/panelhost}
# Seconds a stopped process has to end before it is killed.
grace=${FLY_STOP_GRACE:-10}
logs=${FLY_LOGS:-build/logs}  # (PANELHOST, FLY_STOP_GRACE and FLY_LOGS are for its test)
mkdir -p "$logs"

# --- its ports, before anything starts: a second fly.sh stops here -----
serve_port=${serve##*:}
busy=()
if command -v ss >/dev/null; then
  [ "$serve_port" = 0 ] || [ -z "$(ss -Hltn "sport = :$serve_port" 2>/dev/null)" ] || busy+=("TCP $serve_port (--serve)")
  [ -z "$(ss -Hlun "sport = :$feed" 2>/dev/null)" ] || busy+=("UDP $feed (--feed)")
  [ -n "$fg_host" ] || [ -z "$(ss -Hlun "sport = :$input" 2>/dev/null)" ] || busy+=("UDP $input (--input)")
fi
if [ ${#busy[@]} -gt 0 ]; then
  echo "fly: in use already, by another program (another fly.sh?): $(IFS=,; echo "${busy[*]}" | sed 's/,/, /g')" >&2
  echo "fly: nothing started; stop that one, or give other ports with --serve, --feed and --input" >&2
  exit 1
fi

# --- the processes it starts, each in a process group of its own, so that
# stopping one stops what it started (dbus-run-session's dbus-daemon) ------
set -m
names=()
pids=()
ended=""
start() {  # start NAME LOG COMMAND...; LOG - for the terminal
  local name=$1 log=$2
  shift 2
  if [ "$log" = - ]; then "$@" </dev/null & else "$@" >"$log" 2>&1 </dev/null & fi
  names+=("$name")
  pids+=($!)
}
alive() { kill -0 "$1" 2>/dev/null; }
stop_all() {
  local i p left
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill -TERM -- "-${pids[i]}" 2>/dev/null || true; done
  for ((t = 0; t < grace * 10; t++)); do
    left=0
    for p in "${pids[@]}"; do ! alive "$p" || left=1; done
    for p in "${pids[@]}"; do kill -0 -- "-$p" 2>/dev/null && left=1; done
    [ "$left" -eq 1 ] || break
    sleep 0.1
  done
  for p in "${pids[@]}"; do kill -KILL -- "-$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
describe() {  # describe STATUS: "exit status N" or "killed by SIGNAME"
  if [ "$1" -gt 128 ] && [ "$1" -lt 160 ]; then echo "killed by SIG$(kill -l "$(($1 - 128))")"; else echo "exit status $1"; fi
}
started=()
on_signal() {
  trap - INT TERM HUP EXIT
  stop_all
  echo "fly: stopped by SIG$1: $(IFS=,; echo "${started[*]}" | sed 's/,/, /g')" >&2
  [ -z "$ended" ] || echo "fly: before that, $ended" >&2
  case "$1" in INT) exit 130 ;; TERM) exit 143 ;; *) exit 129 ;; esac
}
trap 'on_signal INT' INT
trap 'on_signal TERM' TERM
trap 'on_signal HUP' HUP
trap 'stop_all' EXIT

# --- FlightGear on this machine ------------------------------------------
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; elif command -v sudo >/dev/null; then sudo "$@"; else
    echo "fly: need root (or sudo) for: $*" >&2; return 1
  fi
}

# Whether OpenGL here is a software renderer: Xvfb always is; else Mesa's
# own answer (glxinfo), or no GPU device at all.
software_rendering() {
  [ "${LIBGL_ALWAYS_SOFTWARE:-0}" = 1 ] && return 0
  [ "$1" = xvfb ] && return 0
  if command -v glxinfo >/dev/null; then
    glxinfo -B 2>/dev/null | grep -qiE 'renderer string:.*(llvmpipe|softpipe|swrast|software)' && return 0
    return 1
  fi
  ! compgen -G '/dev/dri/renderD*' >/dev/null
}

# The packages FlightGear needs here, for the install and its advice.
fg_packages=(flightgear xvfb dbus)
light_options=(--disable-sound --disable-terrasync --disable-splash-screen --disable-random-objects
               --disable-ai-models --disable-clouds --fog-fastest --timeofday=noon --geometry=640x480)

if [ -z "$fg_host" ]; then
  # FGFS=PROGRAM names the fgfs to run; FGFS= (empty) acts as if there were none.
  if [ -n "${FGFS+set}" ]; then
    fgfs=$([ -z "$FGFS" ] || command -v "$FGFS" || true)
  else
    fgfs=$(command -v fgfs || true)
    [ -n "$fgfs" ] || [ ! -x /usr/games/fgfs ] || fgfs=/usr/games/fgfs
  fi
  if [ -z "$fgfs" ]; then
    echo "fly: FlightGear is not installed. Debian's package 'flightgear' (about 2 GB with its data) provides it."
    answer=n
    if [ -t 0 ]; then read -r -p "Install it now with apt-get? [y/N] " answer; fi
    case "$answer" in
      y|Y|yes) as_root apt-get install -y "${fg_packages[@]}" ;;
      *) echo "fly: not installed; install it with: sudo apt-get install ${fg_packages[*]}" >&2; exit 1 ;;
    esac
    fgfs=$(command -v fgfs || echo /usr/games/fgfs)
  fi
fi

# The protocol goes into a data folder of the user's own, which fgfs
# searches before its FG_ROOT: nothing is written into FlightGear's package.
data_dir=${XDG_DATA_HOME:-$HOME/.local/share}/jetpanel/flightgear
[[ "$data_dir" = /* ]] || data_dir=$HOME/.local/share/jetpanel/flightgear
if ! cmp -s flightgear/jetpanel.xml "$data_dir/Protocol/jetpanel.xml"; then
  install -D -m 644 flightgear/jetpanel.xml "$data_dir/Protocol/jetpanel.xml"
  echo "fly: the protocol is in $data_dir/Protocol/jetpanel.xml"
fi

if [ -z "${PANELHOST:-}" ] && { [ ! -x build/panelhost ] || [ ! -d build/modules ]; }; then
  echo "fly: building panelhost and the gauges (scripts/build.sh)"
  scripts/build.sh build >/dev/null
fi

# Where FlightGear starts: the user's own choice among FGFS_OPTIONS, else
# --airport, else KSFO on runway 28R, which FlightGear's data has and
# which holds on software rendering.
start_at=()
chosen=
for o in "${extra[@]}"; do
  case "$o" in --airport=*|--lat=*|--lon=*|--carrier=*) chosen=$o ;; esac
done
if [ -z "$chosen" ]; then
  if [ -n "$airport" ]; then start_at=("--airport=$airport"); else start_at=(--airport=KSFO --runway=28R); fi
fi

if [ -n "$fg_host" ]; then
  read -r -a addresses <<<"$(hostname -I 2>/dev/null || true)"
  here=${addresses[0]:-}
  echo "fly: FlightGear on $fg_host. On that PC:"
  echo "  1. copy this tree's flightgear/jetpanel.xml into its FG_ROOT/Protocol/ (fgfs --version"
  echo "     prints FG_ROOT; as root), or into a folder DIR/Protocol/ of your own and add --data=DIR;"
  echo "  2. start FlightGear there with"
  echo "  fgfs --aircraft=$aircraft ${start_at[*]:-$chosen} \\"
  echo "       --generic=socket,out,10,${here:-THIS_PC},$feed,udp,jetpanel --generic=socket,in,10,,$input,udp,jetpanel"
  if [ -n "$here" ]; then
    others=
    [ ${#addresses[@]} -lt 2 ] || others=" (of ${addresses[*]}); if FlightGear's PC reaches this one by another, put that one in"
    echo "fly: $here is this PC's address: the first that hostname -I lists$others"
  else
    echo "fly: 'hostname -I' lists no address for this PC: put in THIS_PC the address FlightGear's PC reaches it by"
  fi
  feed_at=0.0.0.0:$feed
  send_to=$fg_host:$input
else
  xvfb_log=$logs/xvfb-$feed.log
  display_kind=screen
  if [ "$headless" -eq 1 ] || [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    command -v Xvfb >/dev/null || { echo "fly: no display and no Xvfb: sudo apt-get install xvfb" >&2; exit 1; }
    display=:$((90 + RANDOM % 100))
    start Xvfb "$xvfb_log" Xvfb "$display" -screen 0 1024x768x24
    started+=(Xvfb)
    export DISPLAY=$display
    display_kind=xvfb
    echo "fly: FlightGear runs without a window, on the virtual display $display"
  fi
  options=()
  if [ "$render" = light ] || { [ "$render" = auto ] && software_rendering "$display_kind"; }; then
    options=("${light_options[@]}")
    [ "$render" = light ] || echo "fly: the rendering is in software: FlightGear starts light (--full starts it as it is)"
  fi
  launcher=()
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || ! command -v dbus-run-session >/dev/null || launcher=(dbus-run-session --)
  fg_log=$logs/fgfs-$feed.log
  fg_name="FlightGear${launcher:+ and its session bus}"
  # start_fgfs OPTIONS...: FlightGear with these start and render options.
  start_fgfs() {
    fg_options=("$@")
    fg_command=("$fgfs" "--aircraft=$aircraft" "--data=$data_dir" "${fg_options[@]}"
                "--generic=socket,out,10,127.0.0.1,$feed,udp,jetpanel"
                "--generic=socket,in,10,127.0.0.1,$input,udp,jetpanel" "${extra[@]}")
    start FlightGear "$fg_log" "${launcher[@]}" "${fg_command[@]}"
    fg_pid=${pids[-1]}
    fg_started=$SECONDS
    started+=("$fg_name")
    echo "fly: fgfs started (log: $fg_log); it takes a minute or two to load its scenery"
  }
  start_fgfs "${start_at[@]}" "${options[@]}"
  feed_at=127.0.0.1:$feed
  send_to=127.0.0.1:$input
fi

# The panel prints the address to open as its first line.
start panel - "$panelhost" run panels/jetpanel.ini --flightgear "$feed_at" --send "$send_to" --serve "$serve"
panel_pid=${pids[-1]}
started+=("the panel")

# --- until something ends, or a signal ---------------------------------
# A crash within this many seconds of FlightGear's start is one of its start.
early=${FLY_EARLY_CRASH:-300}
set +m  # each has its process group; no job notices on the terminal
waiting=("${pids[@]}")
while :; do
  finished=
  status=0
  wait -n -p finished "${waiting[@]}" || status=$?
  [ -n "$finished" ] || continue  # a trapped signal interrupted the wait
  if [ "$finished" = "${fg_pid:-}" ]; then
    ended="FlightGear ended ($(describe "$status"))"
    echo "fly: $ended; the last lines of $fg_log:" >&2
    tail -n 20 "$fg_log" | sed 's/^/  | /' >&2
    echo "fly: its whole log is $fg_log. The panel stays up, showing the feed as lost; Ctrl-C stops it." >&2
    waiting=("${waiting[@]/$fg_pid/}")
    read -r -a waiting <<<"${waiting[*]}"
    fg_pid=
    # It no longer runs: what a signal stops later does not include it.
    for i in "${!started[@]}"; do [ "${started[i]}" != "$fg_name" ] || unset 'started[i]'; done
    started=("${started[@]}")
    if [ "$status" -gt 128 ] && [ $((SECONDS - fg_started)) -lt "$early" ]; then
      holds=(--airport=KSFO --runway=28R "${light_options[@]}")
      echo "fly: it was killed within $((SECONDS - fg_started)) s of its start, with: ${fg_options[*]} ${extra[*]}" >&2
      echo "fly: what holds on software rendering: scripts/fly.sh --light, without --airport or -- options," >&2
      echo "     that is fgfs ${holds[*]}" >&2
      answer=n
      if [ -t 0 ] && [ -t 2 ]; then
        read -r -p "Start FlightGear again with those options? [y/N] " answer || answer=n
      fi
      case "$answer" in
        y|Y|yes)
          extra=()
          start_fgfs "${holds[@]}"
          waiting+=("$fg_pid")
          ;;
      esac
    fi
    continue
  fi
  for i in "${!pids[@]}"; do [ "${pids[i]}" = "$finished" ] && what=${names[i]}; done
  if [ "$finished" = "$panel_pid" ]; then
    echo "fly: the panel (panelhost) ended ($(describe "$status")); its messages are above" >&2
  else
    echo "fly: $what ended ($(describe "$status")); its log is $xvfb_log" >&2
  fi
  trap - INT TERM HUP EXIT
  stop_all
  [ -z "$ended" ] || echo "fly: before that, $ended" >&2
  echo "fly: stopped everything it started: $(IFS=,; echo "${started[*]}" | sed 's/,/, /g')" >&2
  [ "$status" -ne 0 ] || status=1
  exit "$status"
done
