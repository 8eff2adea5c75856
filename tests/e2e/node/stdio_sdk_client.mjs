// The official MCP SDK client reaching the hub through `nuvrelcli stdio`.
//
//   node stdio_sdk_client.mjs <command> <hub-port> <org-url>
//
// <command> is how to start nuvrelcli: a JSON array of the program and its
// first arguments (the Windows executable runs behind Wine, say).
// The hub must have one tab connected under <org-url> whose tool "echo"
// answers with the text "echo reply". Phase one initialises, lists and calls
// tools through the proxy. Then the script prints "STOP_HUB", waits for a
// line on its standard input (the driver stops the hub meanwhile) and checks
// that the proxy answers every further request itself with -32000. It
// prints "OK" and exits 0 when every check held; otherwise it prints the
// failure and exits 1.

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { McpError } from '@modelcontextprotocol/sdk/types.js';
import readline from 'node:readline';

const [commandJson, port, orgUrl] = process.argv.slice(2);
const [program, ...programArgs] = JSON.parse(commandJson);

function check(condition, message) {
  if (!condition) throw new Error(`check failed: ${message}`);
}

function waitForLine() {
  const rl = readline.createInterface({ input: process.stdin });
  return new Promise((resolve) => rl.once('line', (line) => { rl.close(); resolve(line); }));
}

async function expectUnreachable(promise, what) {
  try {
    await promise;
  } catch (e) {
    check(e instanceof McpError, `${what}: an McpError, got ${e}`);
    check(e.code === -32000, `${what}: code -32000, got ${e.code}`);
    check(e.message.includes('Failed to reach nuvrelcli HTTP server: '), `${what}: message, got ${e.message}`);
    return;
  }
  throw new Error(`${what}: succeeded with the hub stopped`);
}

async function phaseOne(client) {
  const server = client.getServerVersion();
  check(server?.name === 'nuvrelcli', `server name, got ${JSON.stringify(server)}`);
  check(client.getInstructions()?.startsWith('Nuvrel MCP Server'), 'instructions');

  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  for (const name of ['get_version', 'list_connected_organizations', 'fetch_markdown_files', 'echo']) {
    check(names.includes(name), `tool ${name} listed, got ${names}`);
  }
  const echo = tools.find((t) => t.name === 'echo');
  check(echo.description.startsWith(`[${orgUrl}] `), `echo description, got ${echo.description}`);
  check(echo.inputSchema.properties?.organization?.type === 'string', 'organization property added');

  const reply = await client.callTool({ name: 'echo', arguments: { text: 'h\u00e9llo <&> \u2028' } });
  check(!reply.isError && reply.content[0].text === 'echo reply', `echo result, got ${JSON.stringify(reply)}`);

  const version = await client.callTool({ name: 'get_version', arguments: {} });
  check(version.content[0].text.startsWith('Nuvrel CLI v0.4.0 (Protocol: 2025-11-25)'), 'get_version text');
  check(version.content[0].text.includes(orgUrl), 'get_version lists the tab');

  await client.ping();
}

async function main() {
  const env = { ...process.env };
  const transport = new StdioClientTransport({
    command: program,
    args: [...programArgs, 'stdio', '--port', port],
    env,
    stderr: 'pipe',
  });
  let stderr = '';
  transport.stderr.on('data', (chunk) => { stderr += chunk; });
  // Every stray line on the proxy's output (an empty one included) lands here.
  const errors = [];
  transport.onerror = (e) => errors.push(String(e));
  const client = new Client({ name: 'nuvrel-stdio-test', version: '1.0.0' });

  await client.connect(transport);
  await phaseOne(client);

  console.log('STOP_HUB');
  await waitForLine();
  await expectUnreachable(client.callTool({ name: 'echo', arguments: {} }), 'tools/call');
  await expectUnreachable(client.ping(), 'ping');
  await expectUnreachable(client.listTools(), 'tools/list');
  await client.close();

  check(errors.length === 0, `transport errors: ${errors.join('; ')}`);
  check(stderr === '', `nothing on the proxy's standard error, got ${stderr}`);
  console.log('OK');
}

main().then(
  () => process.exit(0),
  (e) => {
    console.log(`FAILED: ${e.stack ?? e}`);
    process.exit(1);
  },
);
