#!/usr/bin/env bash
# idle-benchmark.sh BUILD_DIR [SECONDS] [REPEATS]: what the real program costs while it idles.
# Starts the program built in BUILD_DIR (build it with -DCMAKE_BUILD_TYPE=Release
# -DQUILLORY_SANITIZE=OFF) on a private display and sound server with a home of its own, once
# with the pill shown and once without, lets it settle, then measures over SECONDS (default 60):
# CPU time, context switches of all its threads (each wakeup from sleep is one voluntary switch)
# and resident memory. Run it on a quiet machine (see `uptime`) and compare the spread of the
# repeats.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "$1" && pwd)"
program="$("$here/locate-program.sh" "$build")"
seconds="${2:-60}"
repeats="${3:-1}"
if [[ -z "${QUILLORY_BENCH_INNER:-}" ]]; then
  exec "$here/../tests/harness/with-env.sh" x11-pulse \
    env QUILLORY_BENCH_INNER=1 "$0" "$build" "$seconds" "$repeats"
fi

ticks="$(getconf CLK_TCK)"

# "tid voluntary involuntary" for every thread of process $1.
switches() {
  local t
  for t in /proc/"$1"/task/*; do
    awk -v tid="${t##*/}" '/^voluntary_ctxt_switches/ {v = $2}
      /^nonvoluntary_ctxt_switches/ {n = $2} END {print tid, v, n}' "$t/status" 2>/dev/null
  done | sort
}

# utime + stime of process $1 in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' /proc/"$1"/stat; }

run_case() {
  local pill="$1" home
  home="$(mktemp -d /tmp/quillory-bench.XXXXXX)"
  mkdir -p "$home/config/Quillory" "$home/data" "$home/cache"
  local settings
  settings="$(printf '{"showFloatingBar":%s}' "$pill" | base64 -w0)"
  printf '{"quillory.settings":{"type":"data","value":"%s"}}\n' "$settings" \
    >"$home/config/Quillory/defaults.json"
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" "$program" >"$home/log" 2>&1 &
  local pid=$!
  sleep 10 # start-up and the first paint settle
  local c0 c1
  switches "$pid" >"$home/before"
  c0="$(cpu_ticks "$pid")"
  sleep "$seconds"
  switches "$pid" >"$home/after"
  c1="$(cpu_ticks "$pid")"
  # Threads alive at both ends (a pool thread that ends meanwhile takes its count along).
  local voluntary involuntary
  read -r voluntary involuntary < <(join "$home/before" "$home/after" |
    awk '{v += $4 - $2; n += $5 - $3} END {print v + 0, n + 0}')
  local rss threads
  rss="$(awk '/^VmRSS/ {print $2}' /proc/"$pid"/status)"
  threads="$(cat /proc/"$pid"/task/*/comm | sort | uniq -c | awk '{printf "%s%s×%s", sep, $2, $1; sep=" "}')"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  awk -v pill="$pill" -v v="$voluntary" -v n="$involuntary" -v c="$((c1 - c0))" -v t="$ticks" \
    -v s="$seconds" -v rss="$rss" -v threads="$threads" 'BEGIN {
      printf "pill=%-5s cpu=%.2fs wakeups=%d (%.2f/s) involuntary=%d rss=%.1fMB threads: %s\n",
        pill, c / t, v, v / s, n, rss / 1024, threads }'
  rm -rf "$home"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for _ in $(seq 1 "$repeats"); do
  run_case true
  run_case false
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
