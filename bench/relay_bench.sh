#!/usr/bin/env bash
# Relay benchmark: tools/call forwarded to a fast tab by the hub (the release
# binary) and by a plain Node.js relay, driven by the same load generator,
# against the direct tab round trip, in the same run. Rounds interleave the
# three so that a noisy neighbour hits all of them alike.
#
#   bench/relay_bench.sh [rounds]        (default 5; needs the release build)
#   BEFORE=/path/to/other/nuvrelcli bench/relay_bench.sh 3
#                                        (also measures that build of the hub,
#                                        as "before", in the same rounds)
#
# Raw lines go to bench/out/relay-<time>.txt; the medians and the targets are
# printed by bench/relay_summary.mjs at the end.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$here/build/release"
rounds="${1:-5}"
calls1="${CALLS1:-3000}"
calls16="${CALLS16:-10000}"
calls64="${CALLS64:-30000}"
pending="${PENDING:-1000}"
base_port="${BASE_PORT:-24100}"
before="${BEFORE:-}"
mcp_port=$base_port ws_port=$((base_port + 1)) direct_port=$((base_port + 2))

for tool in nuvrelcli relay_tab relay_load; do
  [[ -x "$bin/$tool" ]] || { echo "missing $bin/$tool: cmake --preset release && cmake --build build/release -j2" >&2; exit 1; }
done
if [[ ! -d "$here/bench/node_relay/node_modules" ]]; then
  (cd "$here/bench/node_relay" && npm ci --no-audit --no-fund --loglevel=error)
fi
# A thousand calls pending means a thousand connections on each side.
ulimit -n "$(ulimit -Hn)"

mkdir -p "$here/bench/out"
out="$here/bench/out/relay-$(date +%Y%m%d-%H%M%S).txt"
. "$here/bench/lib.sh"

record() { echo "$1 $2" | tee -a "$out"; }

# One relay: idle memory, warm-up, c=1, c=16 and c=64 runs with its CPU time,
# memory after the load, and memory with $pending calls waiting on the tab.
measure_relay() {
  local name=$1
  shift
  "$@" >/dev/null 2>&1 &
  local relay=$!
  started+=("$relay")
  wait_port "$mcp_port"
  wait_port "$ws_port"
  "$bin/relay_tab" --ws-port "$ws_port" &
  local tab=$!
  started+=("$tab")
  sleep 1
  record "$name" "idle $("$bin/relay_load" rss --pid "$relay")"
  "$bin/relay_load" http --port "$mcp_port" --calls 2000 --concurrency 64 >/dev/null
  record "$name" "$("$bin/relay_load" http --port "$mcp_port" --calls "$calls1" --concurrency 1 --pid "$relay")"
  record "$name" "$("$bin/relay_load" http --port "$mcp_port" --calls "$calls16" --concurrency 16 --pid "$relay")"
  record "$name" "$("$bin/relay_load" http --port "$mcp_port" --calls "$calls64" --concurrency 64 --pid "$relay")"
  record "$name" "after $("$bin/relay_load" rss --pid "$relay")"
  record "$name" "$("$bin/relay_load" pending --port "$mcp_port" --calls "$pending" --pid "$relay")"
  kill "$tab" "$relay" 2>/dev/null || true
  wait "$tab" "$relay" 2>/dev/null || true
}

measure_direct() {
  local c=$1 calls=$2
  "$bin/relay_tab" --ws-port "$direct_port" &
  local tab=$!
  started+=("$tab")
  record direct "$("$bin/relay_load" direct --ws-port "$direct_port" --calls "$calls" --concurrency "$c")"
  wait "$tab" 2>/dev/null || true
}

{
  echo "# $(date -u +%FT%TZ) rounds=$rounds calls1=$calls1 calls64=$calls64 pending=$pending"
  echo "# $(nproc) cpus, load $(cut -d' ' -f1-3 /proc/loadavg), node $(node --version)${before:+, before=$before}"
} | tee "$out"
for ((round = 1; round <= rounds; round++)); do
  echo "# round $round" | tee -a "$out"
  measure_direct 1 "$calls1"
  measure_direct 64 "$calls64"
  if [[ -n "$before" ]]; then
    measure_relay before "$before" --no-repl --quiet --port "$mcp_port" --ws-port "$ws_port"
  fi
  measure_relay hub "$bin/nuvrelcli" --no-repl --quiet --port "$mcp_port" --ws-port "$ws_port"
  measure_relay node node "$here/bench/node_relay/relay.mjs" "$mcp_port" "$ws_port"
done
echo "# raw figures: $out"
node "$here/bench/relay_summary.mjs" "$out"
