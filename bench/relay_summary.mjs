// Medians of a relay_bench.sh run and the targets they are held to.
//
//   node bench/relay_summary.mjs bench/out/relay-<time>.txt
import { readFileSync } from 'node:fs';

const samples = new Map(); // metric -> numbers, one per round
function add(metric, value) {
  if (!samples.has(metric)) samples.set(metric, []);
  samples.get(metric).push(Number(value));
}

for (const line of readFileSync(process.argv[2], 'utf8').split('\n')) {
  if (!line || line.startsWith('#')) continue;
  const [who, ...words] = line.split(' ');
  const fields = Object.fromEntries(words.filter((w) => w.includes('=')).map((w) => w.split('=')));
  if (fields.errors && fields.errors !== '0') console.error(`errors in: ${line}`);
  if (words[0] === 'http' || words[0] === 'direct') {
    for (const key of ['p50_us', 'p99_us', 'rate', 'user_us_per_call', 'sys_us_per_call', 'cpu_us_per_call']) {
      if (key in fields) add(`${who}.${fields.c}.${key}`, fields[key]);
    }
  } else if (words[0] === 'idle' || words[0] === 'after' || words[0] === 'pending') {
    add(`${who}.${words[0]}_rss_mib`, fields.rss_kib / 1024);
  }
}

function median(metric) {
  const values = [...(samples.get(metric) ?? [])].sort((a, b) => a - b);
  if (!values.length) return NaN;
  const mid = values.length >> 1;
  return values.length % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}
const fmt = (x, digits = 1) => (Number.isNaN(x) ? '-' : x.toFixed(digits));

const rows = [
  ['p50 latency, c=1 (µs)', '1.p50_us'],
  ['p99 latency, c=1 (µs)', '1.p99_us'],
  ['p50 latency, c=64 (µs)', '64.p50_us'],
  ['p99 latency, c=64 (µs)', '64.p99_us'],
  ['calls/s, c=64', '64.rate', 0],
  ...['1', '16', '64'].flatMap((c) => [
    [`relay user-space CPU per call, c=${c} (µs)`, `${c}.user_us_per_call`],
    [`relay kernel CPU per call, c=${c} (µs)`, `${c}.sys_us_per_call`],
    [`relay CPU per call, c=${c} (µs)`, `${c}.cpu_us_per_call`],
  ]),
  ['RSS idle, tab connected (MiB)', 'idle_rss_mib'],
  ['RSS after the load (MiB)', 'after_rss_mib'],
  ['RSS with 1,000 calls pending (MiB)', 'pending_rss_mib'],
];
const rounds = samples.get('hub.64.p50_us')?.length ?? 0;
// Another build of the hub measured in the same rounds (BEFORE=...).
const before = samples.has('before.64.p50_us');
console.log(`Medians of ${rounds} rounds.\n`);
console.log(`| | direct |${before ? ' hub before |' : ''} hub | Node.js relay |`);
console.log(`|---|---:|${before ? '---:|' : ''}---:|---:|`);
for (const [label, key, digits] of rows) {
  const was = before ? ` ${fmt(median(`before.${key}`), digits)} |` : '';
  console.log(`| ${label} | ${fmt(median(`direct.${key}`), digits)} |${was} ${fmt(median(`hub.${key}`), digits)} | ${fmt(median(`node.${key}`), digits)} |`);
}

const verdict = (ok) => (ok ? 'met' : '**missed**');
console.log('\n| target | figure | |');
console.log('|---|---|---|');
// The kernel's share (system calls, TCP on loopback) is a floor no relay
// avoids, so user-space CPU is held to the tighter ratio.
for (const c of ['16', '64']) {
  const hub = median(`hub.${c}.user_us_per_call`);
  const node = median(`node.${c}.user_us_per_call`);
  console.log(`| user-space CPU per call ≤ 1/3 of the relay's, c=${c} | hub ${fmt(hub)} µs, relay ${fmt(node)} µs (1/${fmt(node / hub)}) | ${verdict(hub * 3 <= node)} |`);
}
{
  const hub = median('hub.64.cpu_us_per_call');
  const node = median('node.64.cpu_us_per_call');
  console.log(`| CPU per call ≤ 0.7 × the relay's, c=64 | hub ${fmt(hub)} µs, relay ${fmt(node)} µs (${fmt(hub / node, 2)} ×) | ${verdict(hub <= 0.7 * node)} |`);
}
{
  const direct = median('direct.1.p50_us');
  const hub = median('hub.1.p50_us') - direct;
  const node = median('node.1.p50_us') - direct;
  console.log(`| added p50 latency ≤ 1/2 of the relay's, c=1 | hub +${fmt(hub)} µs, relay +${fmt(node)} µs (1/${fmt(node / hub)}) | ${verdict(hub * 2 <= node)} |`);
}
for (const c of ['1', '64']) {
  for (const p of ['p50', 'p99']) {
    const direct = median(`direct.${c}.${p}_us`);
    const hub = median(`hub.${c}.${p}_us`) - direct;
    const node = median(`node.${c}.${p}_us`) - direct;
    console.log(`| added ${p} latency, c=${c} (for reference) | hub +${fmt(hub)} µs, relay +${fmt(node)} µs (1/${fmt(node / hub)}) | |`);
  }
}
const idle = median('hub.idle_rss_mib');
const pending = median('hub.pending_rss_mib');
console.log(`| RSS idle ≤ 8 MiB | ${fmt(idle)} MiB | ${verdict(idle <= 8)} |`);
console.log(`| RSS with 1,000 calls pending ≤ 32 MiB | ${fmt(pending)} MiB | ${verdict(pending <= 32)} |`);
