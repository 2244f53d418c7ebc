#!/usr/bin/env bash
# Whole-process start-up: time from process start until MainWindow is shown
# (offscreen), the CPU time it took (user + system) and peak memory, side by
# side for three maker sites and a Qt Widgets hello-world (the floor):
#   off     - the maker's endpoints empty (no network at all)
#   healthy - the sandbox (tools/sandbox) answering everything at once
#   silent  - the same, but its version file never answers
#   hello   - bench_hello_window: a label in a window, nothing else
# Median of several runs each, after one untimed run per case that brings the
# components of the sandbox's list on disk. The program prints a marker and
# ends right after the first show when QORVALIN_EXIT_AFTER_SHOW=1.
#   bench/shell_startup.sh [runs] [silent-runs]
#   (build first: scripts/build qorvalin qv_sandbox bench_hello_window;
#    QORVALIN_PROGRAM picks another program file)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QORVALIN_BUILD_DIR:-$root/build}"
program="${QORVALIN_PROGRAM:-$build/app/qorvalin}"
sandbox="$build/tools/sandbox/qv_sandbox"
hello="$build/bench/bench_hello_window"
runs="${1:-11}"
silent_runs="${2:-3}"
[ -x "$program" ] || { echo "build the program first: scripts/build qorvalin" >&2; exit 1; }
[ -x "$sandbox" ] || { echo "build the sandbox first: scripts/build qv_sandbox" >&2; exit 1; }
[ -x "$hello" ] || { echo "build the hello-world first: scripts/build bench_hello_window" >&2; exit 1; }

# Not below /tmp: a run folder inside a temporary folder gets the unpack warning.
work="$(mktemp -d "$build/startup-bench.XXXXXX")"
sandbox_pids=()
cleanup() {
  for pid in "${sandbox_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a sandbox in its own folder; sets `endpoints` to the file it wrote.
start_sandbox() {
  local folder="$1"
  shift
  mkdir -p "$folder"
  "$sandbox" --folder "$folder" "$@" >"$folder/out.log" 2>&1 &
  sandbox_pids+=($!)
  for _ in $(seq 100); do
    grep -q '^export QORVALIN_ENDPOINTS=' "$folder/out.log" 2>/dev/null && break
    sleep 0.05
  done
  endpoints="$(sed -n 's/^export QORVALIN_ENDPOINTS=//p' "$folder/out.log")"
  [ -n "$endpoints" ] || { echo "the sandbox did not start: $(cat "$folder/out.log")" >&2; exit 1; }
}
start_sandbox "$work/sandbox-healthy"
healthy_ini="$endpoints"
start_sandbox "$work/sandbox-silent" --maker-fault silent
silent_ini="$endpoints"

# One start in the case's own run folder (state files, components and the
# desktop entry are really written); prints "wall_ms inside_ms cpu_ms peak_kb".
start_once() {
  local home="$1" endpoints="$2" out
  out="$(HOME="$home" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen QORVALIN_EXIT_AFTER_SHOW=1 \
         QORVALIN_ENDPOINTS="$endpoints" /usr/bin/time -f 'wall %e peak_kb %M cpu %U %S' "$home/qorvalin" 2>&1)"
  printf '%s %s %s %s\n' "$(awk '/^wall/ {printf "%d", $2 * 1000}' <<<"$out")" \
    "$(awk '/^main-window-shown-ms/ {print $2}' <<<"$out")" \
    "$(awk '/^wall/ {printf "%d", ($6 + $7) * 1000}' <<<"$out")" "$(awk '/^wall/ {print $4}' <<<"$out")"
}

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo "program: $program"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %5s %22s %18s %8s %8s\n' case runs "start->shown wall ms" "main()->shown ms" "CPU ms" "peak MB"
for case in off healthy silent hello; do
  home="$work/run-$case"
  mkdir -p "$home/Desktop"
  chmod 700 "$home"
  # The whole program folder: the launcher starts the store windows' program
  # from its own folder.
  cp "$program" "$home/qorvalin"
  [ -x "$(dirname "$program")/qorvalin-stores" ] && cp "$(dirname "$program")/qorvalin-stores" "$home/"
  # Its files beside it, as a portable copy keeps them.
  touch "$home/portable.txt"
  case "$case" in
    off) endpoints=""; n="$runs" ;;
    healthy) endpoints="$healthy_ini"; n="$runs" ;;
    silent) endpoints="$silent_ini"; n="$silent_runs" ;;
    hello) endpoints=""; n="$runs"; cp "$hello" "$home/qorvalin" ;;
  esac
  [ "$case" = off ] || [ "$case" = hello ] || start_once "$home" "$endpoints" >/dev/null  # components on disk
  walls=() insides=() cpus=() peaks=()
  for _ in $(seq "$n"); do
    read -r wall inside cpu peak < <(start_once "$home" "$endpoints")
    walls+=("$wall") insides+=("$inside") cpus+=("$cpu") peaks+=("$peak")
  done
  printf '%-8s %5s %22s %18s %8s %8s\n' "$case" "$n" "$(median "${walls[@]}")" "$(median "${insides[@]}")" \
    "$(median "${cpus[@]}")" "$(( $(median "${peaks[@]}") / 1024 ))"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
