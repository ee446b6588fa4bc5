#!/usr/bin/env bash
# with-env.sh KIND COMMAND...: runs COMMAND with private services, torn down afterwards.
#   x11        a private Xvfb display with the openbox window manager (QT_QPA_PLATFORM=xcb)
#   pulse      a private PulseAudio daemon with a speaker sink and a virtual microphone "vmic"
#              fed by the "micfeed" sink (play a WAV into it with: paplay -d micfeed file.wav)
#   x11-pulse  both
# Nothing of the user's own session is used, so this works on a machine with no display and no
# sound server, and never disturbs a developer's desktop.
set -uo pipefail
kind="$1"
shift

work="$(mktemp -d /tmp/quillory-harness.XXXXXX)"
chmod 700 "$work"
pids=()
feeder=""
cleanup() {
  [[ -n "$feeder" ]] && kill -- "-$feeder" 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  [[ -n "${PULSE_RUNTIME_PATH:-}" ]] && pulseaudio --kill 2>/dev/null
  for pid in "${pids[@]}" $feeder; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# No session bus either: none of the user's, and not the one libdbus would start through X11 when
# none is named (dbus-launch); where that is not installed, the failed start leaks a buffer that
# the leak check then reports in every program with a display. Qt finds nothing at this address
# and goes on without a bus, as on a desktop that has none.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"

start_x11() {
  exec 3>"$work/display"
  Xvfb -screen 0 1280x800x24 -nolisten tcp -displayfd 3 >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  exec 3>&-
  for _ in $(seq 1 100); do
    [[ -s "$work/display" ]] && break
    sleep 0.05
  done
  [[ -s "$work/display" ]] || { echo "with-env: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
  export QT_QPA_PLATFORM=xcb
  # Several servers starting at once on a loaded machine can take a moment to accept clients.
  for _ in $(seq 1 200); do
    xprop -root >/dev/null 2>&1 && break
    sleep 0.05
  done
  # The window manager must own the root window before the test maps windows; on a loaded
  # machine that can take seconds. A window manager that dies on the way is started again.
  local ready=0
  for _ in 1 2 3; do
    openbox --sm-disable >>"$work/openbox.log" 2>&1 &
    local wm=$!
    pids+=($wm)
    for _ in $(seq 1 300); do
      if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
        ready=1
        break
      fi
      kill -0 "$wm" 2>/dev/null || break
      sleep 0.05
    done
    ((ready == 1)) && break
    sleep 0.5
  done
  if ((ready == 0)); then
    echo "with-env: openbox did not start on $DISPLAY" >&2
    cat "$work/openbox.log" "$work/xvfb.log" >&2
    exit 1
  fi
}

start_pulse() {
  export PULSE_RUNTIME_PATH="$work/pulse"
  export PULSE_STATE_PATH="$work/pulse-state"
  export HOME="$work/home"
  mkdir -p "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH" "$HOME"
  cat >"$work/ci.pa" <<PA
load-module module-native-protocol-unix socket=$PULSE_RUNTIME_PATH/native
load-module module-null-sink sink_name=speaker
load-module module-null-sink sink_name=micfeed rate=16000 channels=1
load-module module-remap-source master=micfeed.monitor source_name=vmic
set-default-sink speaker
set-default-source vmic
PA
  pulseaudio --daemonize=yes --system=false --exit-idle-time=-1 --disallow-exit \
    --disable-shm=yes -n -F "$work/ci.pa" --log-target=file:"$work/pulse.log" || {
    echo "with-env: pulseaudio did not start" >&2; cat "$work/pulse.log" >&2; exit 1; }
  export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
  for _ in $(seq 1 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.05
  done
  # An idle null sink renders in bursts; a silent low-latency stream keeps the microphone live.
  # It runs as a process group of its own, so that the end takes both of its processes: a pacat
  # left behind would outlive the script and still write to its output.
  setsid bash -c 'sox -q -D -n -r 16000 -c 1 -b 16 -e signed -t raw - trim 0 86400 |
    pacat -d micfeed --raw --format=s16le --rate=16000 --channels=1 --latency-msec=20' &
  feeder=$!
}

case "$kind" in
  x11) start_x11 ;;
  pulse) start_pulse ;;
  x11-pulse) start_x11; start_pulse ;;
  *) echo "with-env: unknown kind '$kind'" >&2; exit 2 ;;
esac

"$@"
status=$?
exit $status
