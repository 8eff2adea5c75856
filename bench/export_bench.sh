#!/usr/bin/env bash
# Export archive benchmark: `nuvrelcli export encrypt` and `export decrypt` of
# a generated archive holding 256 MiB of blobs of mixed sizes, against the
# baseline of plain `unzip` followed by `zip -r` of the same files at the same
# Deflate level (6). Wall time and peak RSS (GNU time), median of RUNS runs.
#
#   bench/export_bench.sh            # builds the release preset first
#   RUNS=5 WORK=/var/tmp/eb bench/export_bench.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${RUNS:-3}"
work="${WORK:-$(mktemp -d /var/tmp/nuvrel-export-bench-XXXXXX)}"
bin="$here/build/release/nuvrelcli"
password="bench-password-1"
trap 'rm -rf "$work"' EXIT

cmake --preset release -S "$here" >/dev/null
cmake --build "$here/build/release" --target nuvrelcli -j2 >/dev/null

# ---- the plaintext archive ---------------------------------------------------
# Blobs: 1 x 32 MiB, 4 x 16 MiB, 8 x 8 MiB, 16 x 4 MiB, 31 x 1 MiB and
# 256 x 4 KiB = 256 MiB. Odd-numbered blobs are random bytes (photos, PDFs:
# already compressed); even-numbered ones are base64 text (compressible).
src="$work/plain"
mkdir -p "$src"
n=0
blob() {  # size in KiB
  n=$((n + 1))
  local name
  name=$(printf 'blob%04d' "$n")
  if ((n % 2)); then
    head -c "$(($1 * 1024))" /dev/urandom >"$src/$name"
  else
    # base64 meets a closed pipe once head has its bytes: not an error here.
    (set +o pipefail; head -c "$(($1 * 768))" /dev/urandom | base64 -w 76 | head -c "$(($1 * 1024))" >"$src/$name")
  fi
}
blob 32768
for _ in 1 2 3 4; do blob 16384; done
for _ in $(seq 8); do blob 8192; done
for _ in $(seq 16); do blob 4096; done
for _ in $(seq 31); do blob 1024; done
for _ in $(seq 256); do blob 4; done
cat >"$src/meta.json" <<'JSON'
{"version":"1","date":"2026-01-01T00:00:00Z","key":{"author":"bench","enc_workspace_key_b64":"","kdf_salt":"","kdf_cost_factor":0,"is_encrypted":false},"custom_css":""}
JSON
{
  echo '['
  for i in $(seq 5000); do
    ((i > 1)) && echo ','
    printf '{"guid":"op%d","by_guid":null,"name":"record.update","sd":false,"data":{"_title":"Title %d","__props":{"a":%d,"b":"text"},"plain":1},"meta":"","created_at":%d,"server_created_at":%d}' \
      "$i" "$i" "$i" "$((1700000000000 + i))" "$((1700000000000 + i))"
  done
  echo ']'
} >"$src/operations.json"
echo "Readme" >"$src/README.txt"
(cd "$src" && zip -q -6 -r "$work/plain.zip" .)
largest_kib=32768

# ---- measurement ---------------------------------------------------------------
# Prints "seconds max_rss_kib" of one command.
measure() {
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null 2>&1
  tail -1 "$work/time.txt"
}
baseline() {  # unzip then zip -r, the sum of times and the larger RSS
  local in="$1" d="$work/base-dir" z="$work/base.zip"
  rm -rf "$d" "$z"
  local a b
  a=$(measure unzip -q "$in" -d "$d")
  b=$(cd "$d" && measure zip -q -6 -r "$z" .)
  echo "$a $b" | awk '{ printf "%.2f %d\n", $1 + $3, ($2 > $4 ? $2 : $4) }'
}
ours() {  # encrypt|decrypt in out
  rm -f "$3"
  measure "$bin" export "$1" --in "$2" --out "$3" --password "$password"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

"$bin" export encrypt --in "$work/plain.zip" --out "$work/enc.zip" --password "$password" >/dev/null

declare -A t m
for step in encrypt decrypt; do
  in="$work/plain.zip"
  [[ $step == decrypt ]] && in="$work/enc.zip"
  : >"$work/$step.ours" && : >"$work/$step.base"
  for _ in $(seq "$runs"); do
    baseline "$in" >>"$work/$step.base"
    ours "$step" "$in" "$work/out.zip" >>"$work/$step.ours"
  done
  t[$step.ours]=$(cut -d' ' -f1 "$work/$step.ours" | median)
  m[$step.ours]=$(cut -d' ' -f2 "$work/$step.ours" | median)
  t[$step.base]=$(cut -d' ' -f1 "$work/$step.base" | median)
  m[$step.base]=$(cut -d' ' -f2 "$work/$step.base" | median)
done

rss_limit_mib=$((largest_kib * 5 / 2 / 1024 + 64))
printf '%-8s %10s %10s %7s %14s %14s %10s\n' step ours_s base_s ratio ours_rss_MiB base_rss_MiB limit_MiB
for step in encrypt decrypt; do
  awk -v s="$step" -v to="${t[$step.ours]}" -v tb="${t[$step.base]}" -v mo="${m[$step.ours]}" \
      -v mb="${m[$step.base]}" -v lim="$rss_limit_mib" \
      'BEGIN { printf "%-8s %10.2f %10.2f %7.2f %14.1f %14.1f %10d\n", s, to, tb, to / tb, mo / 1024, mb / 1024, lim }'
done
echo "runs: $runs (medians); input $(du -m "$work/plain.zip" | cut -f1) MiB plaintext zip, $(du -m "$work/enc.zip" | cut -f1) MiB encrypted zip"
