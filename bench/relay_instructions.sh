#!/usr/bin/env bash
# Instructions the hub executes per forwarded tools/call, counted by
# callgrind: repeatable to 0.1 %, so a change of a few percent shows where the
# relay benchmark's clock ticks cannot. The hub runs under valgrind with the
# fast tab beside it; after a warm-up the counters are zeroed, the calls are
# made, and the counters dumped.
#
#   bench/relay_instructions.sh [hub binary ...]   (default build/release/nuvrelcli)
#   CALLS=2000 CONCURRENCY=4 BASE_PORT=24320
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$here/build/release"
calls="${CALLS:-2000}"
concurrency="${CONCURRENCY:-4}"
mcp_port="${BASE_PORT:-24320}"
ws_port=$((mcp_port + 1))
. "$here/bench/lib.sh"

command -v valgrind >/dev/null || { echo "needs valgrind (callgrind)" >&2; exit 1; }
for tool in relay_tab relay_load; do
  [[ -x "$bin/$tool" ]] || { echo "missing $bin/$tool: cmake --build build/release --target $tool" >&2; exit 1; }
done
work="$(mktemp -d)"
remove_on_exit+=("$work")

count() {
  local hub=$1 out="$work/callgrind.out"
  valgrind --tool=callgrind --callgrind-out-file="$out" \
    "$hub" --no-repl --quiet --port "$mcp_port" --ws-port "$ws_port" >/dev/null 2>&1 &
  local pid=$!
  started+=("$pid")
  wait_port "$ws_port"
  "$bin/relay_tab" --ws-port "$ws_port" >/dev/null 2>&1 &
  local tab=$!
  started+=("$tab")
  sleep 1
  "$bin/relay_load" http --port "$mcp_port" --calls 300 --concurrency "$concurrency" >/dev/null
  callgrind_control -z "$pid" >/dev/null 2>&1
  "$bin/relay_load" http --port "$mcp_port" --calls "$calls" --concurrency "$concurrency" >/dev/null
  callgrind_control -d "$pid" >/dev/null 2>&1
  kill "$tab" "$pid" 2>/dev/null || true
  wait "$tab" "$pid" 2>/dev/null || true
  local total
  total=$(callgrind_annotate "$(ls -t "$out".* | head -1)" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
  echo "$hub: $((total / calls)) instructions per call ($calls calls at c=$concurrency)"
  rm -f "$out"*
}

if (($# == 0)); then set -- "$bin/nuvrelcli"; fi
for hub in "$@"; do count "$hub"; done
