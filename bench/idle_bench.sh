#!/usr/bin/env bash
# Idle-connection benchmark: what 1,000 idle keep-alive HTTP connections cost
# the hub (the release binary) in resident memory, and whether they slow the
# calls of another client. Each idle connection has made one tools/call first,
# so it holds whatever a served connection keeps between requests. The hub
# starts with a soft limit of 512 open files, below what the run needs: it
# must raise the limit itself.
#
#   bench/idle_bench.sh [rounds]        (default 5; needs the release build)
#
# Per round: the hub's memory after a warm-up, the latency of CALLS calls made
# one at a time with no idle connection (the baseline), then the same with
# IDLE idle connections open, and the memory with them. Prints the raw lines
# and, at the end, the medians over the rounds.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$here/build/release"
rounds="${1:-5}"
idle="${IDLE:-1000}"
calls="${CALLS:-2000}"
base_port="${BASE_PORT:-24200}"
mcp_port=$base_port ws_port=$((base_port + 1))

for tool in nuvrelcli relay_tab relay_load; do
  [[ -x "$bin/$tool" ]] || { echo "missing $bin/$tool: cmake --preset release && cmake --build build/release -j2" >&2; exit 1; }
done
# This script's own side holds the idle connections' other ends.
ulimit -n "$(ulimit -Hn)"

mkdir -p "$here/bench/out"
out="$here/bench/out/idle-$(date +%Y%m%d-%H%M%S).txt"
. "$here/bench/lib.sh"

record() { echo "$1" | tee -a "$out"; }

{
  echo "# $(date -u +%FT%TZ) rounds=$rounds idle=$idle calls=$calls"
  echo "# $(nproc) cpus, load $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee "$out"
for ((round = 1; round <= rounds; round++)); do
  (ulimit -Sn 512 && exec "$bin/nuvrelcli" --no-repl --quiet --port "$mcp_port" --ws-port "$ws_port") >/dev/null 2>&1 &
  hub=$!
  started+=("$hub")
  wait_port "$mcp_port"
  "$bin/relay_tab" --ws-port "$ws_port" &
  tab=$!
  started+=("$tab")
  wait_port "$ws_port"
  "$bin/relay_load" http --port "$mcp_port" --calls 2000 --concurrency 64 >/dev/null
  record "round=$round warm $("$bin/relay_load" rss --pid "$hub")"
  record "round=$round base $("$bin/relay_load" http --port "$mcp_port" --calls "$calls" --concurrency 1)"
  record "round=$round $("$bin/relay_load" idle --port "$mcp_port" --calls "$calls" --concurrency "$idle" --pid "$hub")"
  record "round=$round after $("$bin/relay_load" rss --pid "$hub")"
  kill "$tab" "$hub" 2>/dev/null || true
  wait "$tab" "$hub" 2>/dev/null || true
done
echo "# raw figures: $out"

# Medians over the rounds: memory the idle connections added, and the
# latency of the other client's calls without and with them.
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
  $2 == "base" { b50[++nb] = field("p50_us"); b99[nb] = field("p99_us") }
  $2 == "idle" { grow[++ni] = (field("rss_kib") - warm) / 1024; i50[ni] = field("p50_us"); i99[ni] = field("p99_us") }
  END {
    if (!nb || !ni) exit 1
    g = median(grow, ni); p = median(b50, nb); q = median(i50, ni)
    printf "memory added by the idle connections: %.1f MiB (median of %d; target at most 16 MiB)\n", g, ni
    printf "other calls p50: %.1f us alone, %.1f us beside them (ratio %.2f)\n", p, q, q / p
    printf "other calls p99: %.1f us alone, %.1f us beside them\n", median(b99, nb), median(i99, ni)
  }
' "$out"
