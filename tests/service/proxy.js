'use strict';
// A CONNECT proxy for the tests: `node proxy.js`.
//
// Tunnels CONNECT host:port to loopback targets only (127.0.0.0/8, ::1,
// localhost and *.localhost, the last two taken as 127.0.0.1 the way curl takes
// them) and answers 403 to any other, so a test can never reach past the
// machine. Every CONNECT target is recorded as the client wrote it, refused
// ones too. Anything but CONNECT gets 405. Control server:
//
//   GET  /connects  the recorded targets, oldest first
//   POST /reset     forgets them
//
// Prints {"proxy":PORT,"control":PORT} once both listen, and exits when its
// stdin closes.

const http = require('http');
const net = require('net');

let connects = [];

// host:port or [v6]:port into the address to dial, or null when not loopback.
function loopbackTarget(target) {
  const m = /^(?:\[([^\]]+)\]|([^:]+)):(\d{1,5})$/.exec(target);
  if (!m) return null;
  const host = (m[1] || m[2]).toLowerCase();
  const port = Number(m[3]);
  if (port < 1 || port > 65535) return null;
  if (host === 'localhost' || host.endsWith('.localhost')) return {host: '127.0.0.1', port};
  if (host === '::1') return {host, port};
  if (net.isIPv4(host) && host.startsWith('127.')) return {host, port};
  return null;
}

function onConnect(req, client, head) {
  connects.push(req.url);
  client.on('error', () => {});
  const target = loopbackTarget(req.url);
  if (!target) {
    client.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
    return;
  }
  const upstream = net.connect(target.port, target.host, () => {
    client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
    if (head.length > 0) upstream.write(head);
    upstream.pipe(client);
    client.pipe(upstream);
  });
  upstream.on('error', () => {
    if (client.writable) client.end('HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n');
  });
  client.on('close', () => upstream.destroy());
  upstream.on('close', () => client.destroy());
}

function onPlainRequest(req, res) {
  res.writeHead(405, {'content-type': 'text/plain', connection: 'close'});
  res.end('only CONNECT\n');
}

function onControl(req, res) {
  req.resume();
  let status = 200;
  let answer;
  if (req.method === 'GET' && req.url === '/connects') {
    answer = connects;
  } else if (req.method === 'POST' && req.url === '/reset') {
    connects = [];
    answer = {ok: true};
  } else {
    status = 404;
    answer = {error: `no route ${req.method} ${req.url}`};
  }
  res.writeHead(status, {'content-type': 'application/json'});
  res.end(JSON.stringify(answer));
}

function listen(server) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(server.address().port));
  });
}

async function main() {
  const proxy = http.createServer(onPlainRequest);
  proxy.on('connect', onConnect);
  const proxyPort = await listen(proxy);
  const control = await listen(http.createServer(onControl));
  process.stdout.write(`${JSON.stringify({proxy: proxyPort, control})}\n`);
}

process.stdin.on('end', () => process.exit(0));
process.stdin.on('close', () => process.exit(0));
process.stdin.on('error', () => process.exit(0));
process.stdin.resume();
main().catch((e) => {
  process.stderr.write(`[proxy] cannot start: ${e.message}\n`);
  process.exit(1);
});
