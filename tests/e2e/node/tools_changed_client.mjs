// Official MCP SDK clients that count notifications/tools/list_changed, as
// an agent that lists its tools again on each one does.
//
//   node tools_changed_client.mjs http <mcp-port> <clients>
//   node tools_changed_client.mjs stdio <command> <mcp-port>
//
// http: <clients> clients over Streamable HTTP, each with its event stream.
// stdio: one client through `nuvrelcli stdio`, started by <command>, a JSON
// array of the program and its first arguments (the Windows executable runs
// behind Wine, say), with this script's whole environment. Once connected
// (over HTTP: once every event stream is open) the script prints
// {"ready":true}, then
// answers each command line on its standard input with one JSON line:
//   list      {"tools":[...]}: the tool names the first client lists now
//   wait <n>  {"counts":[...]}: once every client has had n notifications
//             (after 30 s without, with "timedOut":true)
//   close     {"closed":true}: every client closed; the script ends
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { ToolListChangedNotificationSchema } from '@modelcontextprotocol/sdk/types.js';
import readline from 'node:readline';

const [mode, ...rest] = process.argv.slice(2);
const errors = [];
const counts = [];
const waiters = [];

function settle() {
  for (const w of [...waiters]) {
    if (counts.every((c) => c >= w.n)) {
      waiters.splice(waiters.indexOf(w), 1);
      w.resolve(false);
    }
  }
}

function watch(client, index) {
  counts[index] = 0;
  client.setNotificationHandler(ToolListChangedNotificationSchema, () => {
    counts[index] += 1;
    settle();
  });
  client.onerror = (e) => errors.push(String(e?.stack ?? e));
}

async function connectHttp(port, n) {
  const clients = [];
  const streams = [];
  for (let i = 0; i < n; i++) {
    let opened;
    streams.push(new Promise((resolve) => { opened = resolve; }));
    const fetchNoting = async (url, init = {}) => {
      const response = await fetch(url, init);
      if ((init.method ?? 'GET') === 'GET' && response.ok) opened();
      return response;
    };
    const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), { fetch: fetchNoting });
    const client = new Client({ name: `nuvrel-list-changed-${i}`, version: '1.0.0' });
    watch(client, i);
    await client.connect(transport);
    clients.push(client);
  }
  await Promise.all(streams);
  return clients;
}

async function connectStdio(commandJson, port) {
  const [program, ...programArgs] = JSON.parse(commandJson);
  const transport = new StdioClientTransport({
    command: program,
    args: [...programArgs, 'stdio', '--port', port],
    env: { ...process.env },
    stderr: 'inherit',
  });
  const client = new Client({ name: 'nuvrel-list-changed-stdio', version: '1.0.0' });
  watch(client, 0);
  await client.connect(transport);
  return [client];
}

function waitFor(n) {
  return new Promise((resolve) => {
    const w = { n, resolve };
    waiters.push(w);
    setTimeout(() => {
      const at = waiters.indexOf(w);
      if (at >= 0) {
        waiters.splice(at, 1);
        resolve(true);
      }
    }, 30000);
    settle();
  });
}

const say = (value) => console.log(JSON.stringify(value));

const clients = mode === 'http' ? await connectHttp(rest[0], Number(rest[1] ?? 1)) : await connectStdio(rest[0], rest[1]);
say({ ready: true });

const rl = readline.createInterface({ input: process.stdin });
for await (const line of rl) {
  const [command, arg] = line.trim().split(/\s+/);
  if (command === 'list') {
    const { tools } = await clients[0].listTools();
    say({ tools: tools.map((t) => t.name) });
  } else if (command === 'wait') {
    const timedOut = await waitFor(Number(arg));
    say({ counts, timedOut, errors });
  } else if (command === 'close') {
    await Promise.all(clients.map((c) => c.close()));
    say({ closed: true, errors });
    break;
  }
}
process.exit(0);
