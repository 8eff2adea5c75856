// The official MCP TypeScript SDK client against the hub's /mcp endpoint.
//
//   node mcp_sdk_client.mjs <mcp-port> ['<calls>' [<sdk-package>]]
//
// <calls> is a JSON array of {"name", "arguments"}. <sdk-package> names the
// SDK release to drive (default @modelcontextprotocol/sdk; package.json also
// holds mcp-sdk-2025-06-18, a release that asks for protocol 2025-06-18, as
// clients built before December 2025 do). The client connects over
// Streamable HTTP, pings, lists the tools, makes the calls in order, ends
// the session and closes. It prints one JSON object: what the SDK returned,
// every HTTP exchange it made, and every error it reported. Exit status 1
// (with the stack on stderr) when the SDK throws.
const [port, callsJson = '[]', sdk = '@modelcontextprotocol/sdk'] = process.argv.slice(2);
const { Client } = await import(`${sdk}/client/index.js`);
const { StreamableHTTPClientTransport } = await import(`${sdk}/client/streamableHttp.js`);

if (!port) {
  console.error('usage: node mcp_sdk_client.mjs <mcp-port> [calls-json [sdk-package]]');
  process.exit(2);
}
const calls = JSON.parse(callsJson);

const exchanges = [];
const errors = [];
let eventStreamEnded = false;

// Passes an event stream through, noting when the server ends it.
function watchEnd(response) {
  const watched = response.body.pipeThrough(new TransformStream({
    flush() {
      eventStreamEnded = true;
    },
  }));
  return new Response(watched, { status: response.status, statusText: response.statusText, headers: response.headers });
}

// Records each HTTP exchange the transport makes, as the hub answered it.
async function recordingFetch(url, init = {}) {
  const headers = new Headers(init.headers);
  let rpcMethod = null;
  if (typeof init.body === 'string') {
    try {
      rpcMethod = JSON.parse(init.body).method ?? null;
    } catch {
      rpcMethod = '<unparsable>';
    }
  }
  const response = await fetch(url, init);
  exchanges.push({
    method: init.method ?? 'GET',
    path: new URL(url).pathname,
    rpcMethod,
    sentSessionId: headers.get('mcp-session-id'),
    sentProtocolVersion: headers.get('mcp-protocol-version'),
    status: response.status,
    contentType: response.headers.get('content-type'),
    sessionId: response.headers.get('mcp-session-id'),
  });
  return (init.method ?? 'GET') === 'GET' && response.ok && response.body ? watchEnd(response) : response;
}

const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), {
  fetch: recordingFetch,
});
const client = new Client({ name: 'nuvrel-peer-test', version: '1.0.0' });
client.onerror = (error) => errors.push(String(error?.stack ?? error));

await client.connect(transport);
const ping = await client.ping();
const listed = await client.listTools();
const results = [];
for (const call of calls) {
  results.push(await client.callTool({ name: call.name, arguments: call.arguments ?? {} }));
}
// Give the event stream GET (started after notifications/initialized) a
// moment to be answered, so its exchange is on record before the session ends.
for (let i = 0; i < 100 && !exchanges.some((e) => e.method === 'GET'); i++) {
  await new Promise((resolve) => setTimeout(resolve, 20));
}
// A stream the server ended early would show here (and the SDK would
// reconnect a second later).
await new Promise((resolve) => setTimeout(resolve, 300));
const eventStreamEndedBeforeClose = eventStreamEnded;
const sessionId = transport.sessionId;
await transport.terminateSession();
await client.close();

console.log(JSON.stringify({
  serverVersion: client.getServerVersion(),
  serverCapabilities: client.getServerCapabilities(),
  instructions: client.getInstructions(),
  protocolVersion: transport.protocolVersion,
  eventStreamEndedBeforeClose,
  sessionId,
  sessionIdAfterClose: transport.sessionId ?? null,
  ping,
  tools: listed.tools,
  results,
  exchanges,
  errors,
}));
