// The baseline of the relay benchmark: the hub's forwarding job written the
// way a Node.js developer would, with node:http and the ws package.
//
//   node relay.mjs <mcp-port> <ws-port>
//
// Browser tabs connect to ws://127.0.0.1:<ws-port>/ws and say hello; agents
// POST JSON-RPC to http://127.0.0.1:<mcp-port>/mcp. tools/call is forwarded
// to the tab (the only one, or the one named by arguments.organization)
// with a fresh id and answered when the tab answers, or after 60 s.
import http from 'node:http';
import { WebSocketServer } from 'ws';

const [mcpPort, wsPort] = process.argv.slice(2).map(Number);
const REQUEST_TIMEOUT_MS = 60_000;

const tabs = new Map(); // fullUrl -> WebSocket
const pending = new Map(); // request id -> { resolve, reject, timer }
let nextId = 0;

const wss = new WebSocketServer({ host: '127.0.0.1', port: wsPort, path: '/ws' });
wss.on('connection', (ws) => {
  let fullUrl = null;
  ws.on('message', (data) => {
    let msg;
    try {
      msg = JSON.parse(data);
    } catch (err) {
      console.error('bad message from tab:', err.message);
      return;
    }
    if (fullUrl === null) {
      if (msg.type !== 'hello' || !msg.fullUrl) return ws.close();
      fullUrl = msg.fullUrl;
      tabs.get(fullUrl)?.terminate();
      tabs.set(fullUrl, ws);
      return;
    }
    const waiter = pending.get(msg.id);
    if (!waiter) return;
    pending.delete(msg.id);
    clearTimeout(waiter.timer);
    waiter.resolve(msg);
  });
  ws.on('close', () => {
    if (fullUrl && tabs.get(fullUrl) === ws) tabs.delete(fullUrl);
  });
});

function forward(ws, method, params) {
  return new Promise((resolve, reject) => {
    const id = ++nextId;
    const timer = setTimeout(() => {
      pending.delete(id);
      reject(new Error('timeout waiting for response'));
    }, REQUEST_TIMEOUT_MS);
    pending.set(id, { resolve, reject, timer });
    ws.send(JSON.stringify({ jsonrpc: '2.0', id, method, params }));
  });
}

function pickTab(args) {
  if (args?.organization) return tabs.get(args.organization);
  return tabs.size === 1 ? tabs.values().next().value : undefined;
}

async function handle(request) {
  switch (request.method) {
    case 'initialize':
      return {
        protocolVersion: '2025-11-25',
        capabilities: { tools: { listChanged: true } },
        serverInfo: { name: 'node-relay', version: '1.0.0' },
      };
    case 'ping':
      return {};
    case 'tools/call': {
      const ws = pickTab(request.params?.arguments);
      if (!ws) return { content: [{ type: 'text', text: 'no organization connected' }], isError: true };
      const answer = await forward(ws, 'tools/call', request.params);
      if (answer.error) return { content: [{ type: 'text', text: answer.error.message }], isError: true };
      return answer.result;
    }
    default:
      throw Object.assign(new Error('Method not found'), { code: -32601 });
  }
}

const server = http.createServer((req, res) => {
  if (req.method !== 'POST') {
    res.writeHead(405).end();
    return;
  }
  const chunks = [];
  req.on('data', (chunk) => chunks.push(chunk));
  req.on('end', async () => {
    let request;
    try {
      request = JSON.parse(Buffer.concat(chunks).toString('utf8'));
    } catch {
      return send(res, { jsonrpc: '2.0', error: { code: -32700, message: 'Parse error' } });
    }
    if (request.method === 'notifications/initialized') {
      res.writeHead(202).end();
      return;
    }
    try {
      send(res, { jsonrpc: '2.0', id: request.id, result: await handle(request) });
    } catch (err) {
      send(res, { jsonrpc: '2.0', id: request.id, error: { code: err.code ?? -32603, message: err.message } });
    }
  });
});

function send(res, body) {
  res.writeHead(200, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify(body) + '\n');
}

server.listen(mcpPort, '127.0.0.1');
