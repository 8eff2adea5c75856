// A real headless Chromium as a browser tab of the hub.
//
//   node chromium_tab.mjs <ws-port> <calls-to-serve>
//
// Serves a small tab page from 127.0.0.1 on an ephemeral port. The page
// connects to ws://127.0.0.1:<ws-port>/ws, sends its hello and answers
// tools/list and tools/call (tool "page_echo") until it has served the
// given number of calls, which the test sends through the hub's /mcp. Then
// the same page is loaded from an origin the hub does not allow
// (http://refused.test:<port>, resolved to 127.0.0.1 inside Chromium), whose
// WebSocket must be refused. Prints one JSON object with what both pages saw.
import http from 'node:http';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const [wsPort, callsToServe = '1'] = process.argv.slice(2);
if (!wsPort) {
  console.error('usage: node chromium_tab.mjs <ws-port> [calls-to-serve]');
  process.exit(2);
}
const k_wait_ms = 45000;

// The page's own script: the tab side of the hub's WebSocket protocol.
const tabScript = `
const wsPort = new URLSearchParams(location.search).get('ws');
const state = (window.tabState = { opened: false, served: 0, requests: [], closeCode: null });
const tools = [{
  name: 'page_echo',
  description: 'Echoes its text from a real browser page',
  inputSchema: { type: 'object', properties: { text: { type: 'string' } }, required: ['text'] },
}];
const ws = new WebSocket('ws://127.0.0.1:' + wsPort + '/ws');
ws.onopen = () => {
  ws.send(JSON.stringify({ type: 'hello', hostname: location.hostname, fullUrl: location.origin + '/', orgId: 'org-chromium' }));
  state.opened = true;
};
ws.onclose = (event) => { state.closeCode = event.code; };
ws.onmessage = (event) => {
  const request = JSON.parse(event.data);
  state.requests.push(event.data);
  const reply = { jsonrpc: '2.0', id: request.id };
  if (request.method === 'tools/list') {
    reply.result = { tools };
  } else if (request.method === 'tools/call' && request.params.name === 'page_echo') {
    const text = JSON.stringify({
      echo: request.params.arguments.text,
      origin: location.origin,
      userAgent: navigator.userAgent,
    });
    reply.result = { content: [{ type: 'text', text }] };
    state.served++;
  } else {
    reply.error = { code: -32601, message: 'unknown tool' };
  }
  ws.send(JSON.stringify(reply));
};
`;

const server = http.createServer((req, res) => {
  const { pathname } = new URL(req.url, 'http://127.0.0.1');
  if (pathname !== '/tab.html') {
    res.writeHead(pathname === '/favicon.ico' ? 204 : 404).end();
    return;
  }
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  res.end(`<!doctype html><html><head><title>tab</title></head><body><script>${tabScript}</script></body></html>`);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const httpPort = server.address().port;

const userDataDir = await mkdtemp(path.join(tmpdir(), 'nuvrel-chromium-'));
const context = await chromium.launchPersistentContext(userDataDir, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: [
    '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--host-resolver-rules=MAP refused.test 127.0.0.1',
  ],
});

/// Loads the tab page from `origin`; returns the page and its console lines.
async function openTab(origin) {
  const page = await context.newPage();
  const consoleLines = [];
  page.on('console', (message) => consoleLines.push(`${message.type()}: ${message.text()}`));
  page.on('pageerror', (error) => consoleLines.push(`pageerror: ${error.message}`));
  await page.goto(`${origin}/tab.html?ws=${wsPort}`);
  return { page, consoleLines };
}

const summary = {};
try {
  const allowed = await openTab(`http://127.0.0.1:${httpPort}`);
  await allowed.page.waitForFunction((n) => window.tabState.served >= n, Number(callsToServe), {
    timeout: k_wait_ms,
  });
  summary.allowed = {
    origin: `http://127.0.0.1:${httpPort}`,
    state: await allowed.page.evaluate(() => window.tabState),
    console: allowed.consoleLines,
  };

  const refused = await openTab(`http://refused.test:${httpPort}`);
  await refused.page.waitForFunction(() => window.tabState.closeCode !== null, null, { timeout: k_wait_ms });
  // Chromium reports the handshake's status on the console a moment later.
  for (let i = 0; i < 50 && !refused.consoleLines.some((l) => l.includes('WebSocket')); i++) {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  summary.refused = {
    origin: `http://refused.test:${httpPort}`,
    state: await refused.page.evaluate(() => window.tabState),
    console: refused.consoleLines,
  };
  summary.browserVersion = context.browser()?.version() ?? null;
} finally {
  await context.close();
  server.close();
  await rm(userDataDir, { recursive: true, force: true });
}
console.log(JSON.stringify(summary));
