#!/usr/bin/env bash
# Attachment benchmark, measured the way agents move attachments: `curl -o
# FILE` of GET /blob/download and `curl -X POST --data-binary @FILE` to
# /blob/upload, through the real hub (the release binary) and a fast tab in a
# process of its own (relay_tab --blob-file), against the same curl commands
# aimed at plain loopback servers in the same run: `python3 -m http.server`
# for the download and a small Python sink that reads and discards the body
# for the upload. The four transfers alternate in every round, so that a
# noisy neighbour hits both sides alike.
#
#   bench/blob_bench.sh [runs]      (default 5; MIB=64 BASE_PORT=24300; needs the release build)
#   HUB=/path/to/other/nuvrelcli bench/blob_bench.sh    # the same against another build of the hub
#
# Prints, per direction, the median MB/s (1 MB = 10^6 bytes) of each side,
# their ratio, the hub's peak RSS over that direction's transfers (VmHWM,
# reset before them through /proc/PID/clear_refs) and the hub's user and
# kernel CPU per transfer; raw lines go to bench/out/blob-<time>.txt.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$here/build/release"
runs="${1:-5}"
mib="${MIB:-64}"
base_port="${BASE_PORT:-24300}"
mcp_port=$base_port ws_port=$((base_port + 1)) get_port=$((base_port + 2)) post_port=$((base_port + 3))

for tool in nuvrelcli relay_tab; do
  [[ -x "$bin/$tool" ]] || { echo "missing $bin/$tool: cmake --preset release && cmake --build build/release -j2" >&2; exit 1; }
done
. "$here/bench/lib.sh"
scratch="$(mktemp -d)"
remove_on_exit+=("$scratch")
mkdir -p "$here/bench/out" "$scratch/www"
out="$here/bench/out/blob-$(date +%Y%m%d-%H%M%S).txt"
file="$scratch/www/blob.bin"
head -c $((mib << 20)) /dev/urandom >"$file"
size=$((mib << 20))

"${HUB:-$bin/nuvrelcli}" --no-repl --quiet --port "$mcp_port" --ws-port "$ws_port" >/dev/null 2>&1 &
hub=$!
started+=("$hub")
wait_port "$ws_port"
"$bin/relay_tab" --ws-port "$ws_port" --blob-file "$file" &
started+=($!)
python3 -m http.server "$get_port" --bind 127.0.0.1 --directory "$scratch/www" >/dev/null 2>&1 &
started+=($!)
python3 - "$post_port" >/dev/null 2>&1 <<'PY' &
import sys
from http.server import BaseHTTPRequestHandler, HTTPServer

class Sink(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # so that curl's Expect: 100-continue is answered

    def do_POST(self):
        left = int(self.headers.get("Content-Length", "0"))
        got = 0
        while left > 0:
            chunk = self.rfile.read(min(left, 1 << 20))
            if not chunk:
                break
            left -= len(chunk)
            got += len(chunk)
        body = ('{"ok":true,"bytes":%d}' % got).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

HTTPServer(("127.0.0.1", int(sys.argv[1])), Sink).serve_forever()
PY
started+=($!)
wait_port "$get_port"
wait_port "$post_port"

hub_url="http://127.0.0.1:$mcp_port"
down_hub="$hub_url/blob/download?workspace=W1&blob=b1"
up_hub="$hub_url/blob/upload?workspace=W1&filename=blob.bin&mime_type=application%2Foctet-stream"
down_plain="http://127.0.0.1:$get_port/blob.bin"
up_plain="http://127.0.0.1:$post_port/upload"

# The tab needs a moment after the hub's port opens to say hello.
for ((i = 0; i < 200; i++)); do
  [[ "$(curl -s -o /dev/null -w '%{http_code}' "$down_hub")" == 200 ]] && break
  sleep 0.05
done

status_kib() { awk -v f="$1:" '$1 == f { print $2 }' "/proc/$hub/status"; }
# utime and stime of the hub in clock ticks (fields 14 and 15 after the name).
cpu_ticks() { sed 's/.*) //' "/proc/$hub/stat" | awk '{ print $12, $13 }'; }
tick=$(getconf CLK_TCK)
load() { cut -d' ' -f1 /proc/loadavg; }

download() {
  curl -s -o "$scratch/got" -w '%{time_total}' "$1"
  cmp -s "$scratch/got" "$file" || { echo "download from $1 differs" >&2; exit 1; }
  rm -f "$scratch/got"
}
upload() {
  local took
  took=$(curl -s -o "$scratch/answer" -w '%{time_total}' -X POST --data-binary "@$file" "$1")
  grep -q "\"bytes\":$size" "$scratch/answer" || { echo "upload to $1 answered $(head -c 200 "$scratch/answer")" >&2; exit 1; }
  echo "$took"
}

{
  echo "# $(date -u +%FT%TZ) runs=$runs file=${mib}MiB $(nproc) cpus hub=${HUB:-$bin/nuvrelcli}"
  echo "# hub idle rss_kib=$(status_kib VmRSS)"
} | tee "$out"
for direction in download upload; do
  echo 5 >"/proc/$hub/clear_refs"  # restarts VmHWM
  read -r u0 s0 < <(cpu_ticks)
  for ((run = 1; run <= runs; run++)); do
    if [[ $direction == download ]]; then
      hub_s=$(download "$down_hub"); plain_s=$(download "$down_plain")
    else
      hub_s=$(upload "$up_hub"); plain_s=$(upload "$up_plain")
    fi
    echo "$direction run=$run hub_s=$hub_s plain_s=$plain_s load=$(load)" | tee -a "$out"
  done
  read -r u1 s1 < <(cpu_ticks)
  echo "$direction peak_kib=$(status_kib VmHWM) user_ms=$(((u1 - u0) * 1000 / tick / runs)) sys_ms=$(((s1 - s0) * 1000 / tick / runs))" |
    tee -a "$out"
done

echo "# hub after the transfers rss_kib=$(status_kib VmRSS)" | tee -a "$out"
echo
awk -v bytes="$size" -v mib="$mib" '
  function field(name,   i, kv) {
    for (i = 1; i <= NF; i++) { split($i, kv, "="); if (kv[1] == name) return kv[2] }
    return ""
  }
  function median(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  /^# hub idle/ { idle = field("rss_kib") }
  /^# hub after/ { after = field("rss_kib") }
  $2 ~ /^run=/ { d = $1; n[d]++; h[d, n[d]] = field("hub_s"); p[d, n[d]] = field("plain_s") }
  $2 ~ /^peak_kib=/ { peak[$1] = field("peak_kib"); user[$1] = field("user_ms"); sys[$1] = field("sys_ms") }
  END {
    printf "hub RSS %.1f MiB idle, %.1f MiB after the transfers; MB = 10^6 bytes; medians of %d runs\n\n", idle / 1024,
      after / 1024, n["download"]
    print "| direction | hub MB/s | plain MB/s | hub / plain | hub peak RSS | peak / file | hub CPU per transfer (user + sys) |"
    print "|-----------|---------:|-----------:|------------:|-------------:|------------:|----------------------------------|"
    split("download upload", dirs, " ")
    for (k = 1; k <= 2; k++) {
      d = dirs[k]
      for (i = 1; i <= n[d]; i++) { hs[i] = h[d, i]; ps[i] = p[d, i] }
      hm = bytes / 1e6 / median(hs, n[d]); pm = bytes / 1e6 / median(ps, n[d])
      printf "| %-9s | %8.0f | %10.0f | %10.0f%% | %8.1f MiB | %10.2fx | %d + %d ms |\n", d, hm, pm, 100 * hm / pm,
        peak[d] / 1024, peak[d] / 1024 / mib, user[d], sys[d]
    }
  }
' "$out"
echo "# raw figures: $out"
