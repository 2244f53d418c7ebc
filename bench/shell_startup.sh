#!/usr/bin/env bash
# Whole-process start-up: time from process start until MainWindow is shown
# (offscreen, the maker's endpoints empty), median of several runs, and peak
# memory. The program prints a marker and ends right after the first show when
# QORVALIN_EXIT_AFTER_SHOW=1.
#   bench/shell_startup.sh [runs]   (build first: scripts/build qorvalin)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QORVALIN_BUILD_DIR:-$root/build}"
program="$build/app/qorvalin"
runs="${1:-11}"
[ -x "$program" ] || { echo "build the program first: scripts/build qorvalin" >&2; exit 1; }

# Not below /tmp: a run folder inside a temporary folder gets the unpack warning.
home="$(mktemp -d "$build/startup-bench.XXXXXX")"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/Desktop"
# A private run folder, so the state files and the desktop entry are really written.
cp "$program" "$home/qorvalin"

walls=() insides=() peaks=()
for _ in $(seq "$runs"); do
  out="$(HOME="$home" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen QORVALIN_EXIT_AFTER_SHOW=1 \
         QORVALIN_ENDPOINTS= /usr/bin/time -f 'wall %e peak_kb %M' "$home/qorvalin" 2>&1)"
  walls+=("$(awk '/^wall/ {printf "%d", $2 * 1000}' <<<"$out")")
  peaks+=("$(awk '/^wall/ {print $4}' <<<"$out")")
  insides+=("$(awk '/^main-window-shown-ms/ {print $2}' <<<"$out")")
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "runs: $runs   load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "process start -> MainWindow shown (wall, incl. library loading): median $(median "${walls[@]}") ms"
echo "main() -> MainWindow shown: median $(median "${insides[@]}") ms"
echo "peak memory (max RSS): median $(( $(median "${peaks[@]}") / 1024 )) MB"
