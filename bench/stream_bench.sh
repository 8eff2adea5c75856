#!/usr/bin/env bash
# Event-stream benchmark: what STREAMS open event streams (GET /mcp, as
# agents hold them) cost the hub (the release binary) in resident memory,
# and how long after a tab's hello the first and the last of them hear
# notifications/tools/list_changed. The hub's quiet time (250 ms) is part of
# that delay by design; what the fan-out adds is the rest.
#
#   bench/stream_bench.sh [rounds]      (default 5; needs the release build)
#
# Prints the raw lines and, at the end, the medians over the rounds.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$here/build/release"
rounds="${1:-5}"
streams="${STREAMS:-1000}"
base_port="${BASE_PORT:-24300}"
mcp_port=$base_port ws_port=$((base_port + 1))

for tool in nuvrelcli relay_load; do
  [[ -x "$bin/$tool" ]] || { echo "missing $bin/$tool: cmake --preset release && cmake --build build/release -j2" >&2; exit 1; }
done
ulimit -n "$(ulimit -Hn)"

mkdir -p "$here/bench/out"
out="$here/bench/out/streams-$(date +%Y%m%d-%H%M%S).txt"
. "$here/bench/lib.sh"

record() { echo "$1" | tee -a "$out"; }

{
  echo "# $(date -u +%FT%TZ) rounds=$rounds streams=$streams"
  echo "# $(nproc) cpus, load $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee "$out"
for ((round = 1; round <= rounds; round++)); do
  "$bin/nuvrelcli" --no-repl --quiet --port "$mcp_port" --ws-port "$ws_port" >/dev/null 2>&1 &
  hub=$!
  started+=("$hub")
  wait_port "$mcp_port"
  record "round=$round warm $("$bin/relay_load" rss --pid "$hub")"
  record "round=$round $("$bin/relay_load" streams --port "$mcp_port" --ws-port "$ws_port" --concurrency "$streams" --pid "$hub")"
  kill "$hub" 2>/dev/null || true
  wait "$hub" 2>/dev/null || true
done
echo "# raw figures: $out"

awk '
  function field(name,   i, kv) {
    for (i = 1; i <= NF; i++) { split($i, kv, "="); if (kv[1] == name) return kv[2] }
    return ""
  }
  function median(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  $2 == "warm" { warm = field("rss_kib") }
  $2 == "streams" { grow[++n] = (field("rss_kib") - warm) / 1024; first[n] = field("first_ms"); last[n] = field("last_ms"); count = field("count") }
  END {
    if (!n) exit 1
    printf "memory added by %d open event streams: %.1f MiB (median of %d)\n", count, median(grow, n), n
    printf "from the hello to the first stream: %.1f ms, to the last: %.1f ms\n", median(first, n), median(last, n)
  }
' "$out"
