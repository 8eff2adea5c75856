#!/usr/bin/env bash
# Resident memory of the hub (the release binary) as the relay benchmark
# measures it, without the rest of that benchmark: with the fast tab
# connected and idle after a warm-up, and with 1,000 calls waiting on a tool
# the tab never answers (one connection each). A fresh hub every round.
#
#   bench/rss_bench.sh [rounds]     (default 5; PENDING=1000 BASE_PORT=24500; needs the release build)
#
# Prints each round and the medians. Targets: idle at most 8 MiB, with the
# pending calls at most 32 MiB.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$here/build/release"
rounds="${1:-5}"
pending="${PENDING:-1000}"
base_port="${BASE_PORT:-24500}"
mcp_port=$base_port ws_port=$((base_port + 1))

for tool in nuvrelcli relay_tab relay_load; do
  [[ -x "$bin/$tool" ]] || { echo "missing $bin/$tool: cmake --preset release && cmake --build build/release -j2" >&2; exit 1; }
done
ulimit -n "$(ulimit -Hn)"  # this side holds the pending calls' connections
. "$here/bench/lib.sh"

field() { sed -n "s/.*$1=\([0-9]*\).*/\1/p"; }

echo "# $(date -u +%FT%TZ) rounds=$rounds pending=$pending load $(cut -d' ' -f1-3 /proc/loadavg)"
idle=() busy=()
for ((round = 1; round <= rounds; round++)); do
  "$bin/nuvrelcli" --no-repl --quiet --port "$mcp_port" --ws-port "$ws_port" >/dev/null 2>&1 &
  hub=$!
  started+=("$hub")
  wait_port "$ws_port"
  "$bin/relay_tab" --ws-port "$ws_port" &
  tab=$!
  started+=("$tab")
  wait_port "$mcp_port"
  for ((i = 0; i < 200; i++)); do  # until the tab has said hello
    "$bin/relay_load" http --port "$mcp_port" --calls 1 --concurrency 1 >/dev/null 2>&1 && break
    sleep 0.05
  done
  "$bin/relay_load" http --port "$mcp_port" --calls 200 --concurrency 4 >/dev/null
  idle+=("$("$bin/relay_load" rss --pid "$hub" | field rss_kib)")
  busy+=("$("$bin/relay_load" pending --port "$mcp_port" --calls "$pending" --pid "$hub" | field rss_kib)")
  echo "round=$round idle_kib=${idle[-1]} pending_kib=${busy[-1]} load=$(cut -d' ' -f1 /proc/loadavg)"
  kill "$tab" "$hub" 2>/dev/null || true
  wait "$tab" "$hub" 2>/dev/null || true
done
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
awk -v i="$(median "${idle[@]}")" -v p="$(median "${busy[@]}")" -v n="$pending" 'BEGIN {
  printf "idle, tab connected: %.1f MiB (target <= 8: %s)\n", i / 1024, i <= 8192 ? "met" : "missed"
  printf "with %d calls pending: %.1f MiB (target <= 32: %s)\n", n, p / 1024, p <= 32768 ? "met" : "missed"
}'
