#!/usr/bin/env bash
# Content-command benchmark: `search` answered with 5,000 items and `run`
# printing 20 MB, through a real hub and a fast tab, against `curl` posting
# the same tools/call to the hub with its answer going to /dev/null. Runs
# alternate ours and curl so that a noisy neighbour hits both alike.
#
#   bench/content_bench.sh [runs]     (default 7; needs the release build)
#
# Prints the median wall time of each, the peak RSS of each (GNU time), the
# RSS of `version` and the bytes each command printed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$here/build/release"
runs="${1:-7}"
base_port="${BASE_PORT:-24200}"
mcp_port=$base_port ws_port=$((base_port + 1))
cli="$bin/nuvrelcli"

for tool in nuvrelcli relay_tab; do
  [[ -x "$bin/$tool" ]] || { echo "missing $bin/$tool: cmake --preset release && cmake --build build/release -j2" >&2; exit 1; }
done
. "$here/bench/lib.sh"
scratch="$(mktemp -d)"
remove_on_exit+=("$scratch")
# The commands read and write a context file under HOME: keep the user's own out of it.
export HOME="$scratch"

"$cli" --no-repl --quiet --port "$mcp_port" --ws-port "$ws_port" >/dev/null 2>&1 &
started+=($!)
hub=$!
"$bin/relay_tab" --ws-port "$ws_port" &
started+=($!)
for ((i = 0; i < 200; i++)); do
  "$cli" --port "$mcp_port" -w W1 search warmup >/dev/null 2>&1 && break
  sleep 0.05
done

search_cmd=("$cli" --port "$mcp_port" -w W1 search meeting --limit 5000)
run_cmd=("$cli" --port "$mcp_port" -w W1 run "grep -r task /nuvrel")
body() {
  printf '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"%s","arguments":%s}}' "$1" "$2"
}
body search '{"workspace":"W1","query":"meeting","limit":5000}' >"$scratch/search.json"
body bash '{"script":"grep -r task /nuvrel","workspace":"W1"}' >"$scratch/bash.json"
curl_cmd() {
  local tool=$1
  shift
  "$@" curl -s -o /dev/null -H 'Content-Type: application/json' --data-binary "@$scratch/$tool.json" \
    "http://127.0.0.1:$mcp_port/mcp"
}

now_us() { local t=$EPOCHREALTIME; echo "${t/./}"; }
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
wall_us() {
  local start end
  start=$(now_us)
  "$@" >/dev/null
  end=$(now_us)
  echo $((end - start))
}
time_rss=(/usr/bin/time -f %M -o "$scratch/rss")
rss_kib() { "${time_rss[@]}" "$@" >/dev/null && cat "$scratch/rss"; }

report() {
  local name=$1 tool=$2
  shift 2
  local ours=() theirs=() i
  for ((i = 0; i < runs; i++)); do
    ours+=("$(wall_us "$@")")
    theirs+=("$(wall_us curl_cmd "$tool")")
  done
  local ours_med theirs_med bytes ours_rss curl_rss version_rss
  ours_med=$(printf '%s\n' "${ours[@]}" | median)
  theirs_med=$(printf '%s\n' "${theirs[@]}" | median)
  bytes=$("$@" | wc -c)
  ours_rss=$(rss_kib "$@")
  curl_rss=$(curl_cmd "$tool" "${time_rss[@]}" >/dev/null && cat "$scratch/rss")
  version_rss=$(rss_kib "$cli" version)
  awk -v n="$name" -v o="$ours_med" -v c="$theirs_med" -v b="$bytes" -v r="$ours_rss" -v cr="$curl_rss" -v vr="$version_rss" 'BEGIN {
    limit = vr + 3 * b / 1024
    printf "%-7s ours %8.1f ms  curl %8.1f ms  ratio %.2f (target <= 1.30)  output %d bytes\n", n, o / 1000, c / 1000, o / c, b
    printf "%-7s RSS ours %.1f MiB  curl %.1f MiB  version %.1f MiB  limit %.1f MiB (%s)\n", n, r / 1024, cr / 1024, vr / 1024, limit / 1024, (r <= limit ? "met" : "missed")
  }'
}

echo "runs: $runs, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
report search search "${search_cmd[@]}"
report run bash "${run_cmd[@]}"
kill "$hub" 2>/dev/null || true
