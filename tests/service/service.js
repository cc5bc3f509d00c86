'use strict';
// The loopback HTTPS service that the tests upload to.
//
//   node service.js --certdir DIR [--name LABEL]
//
// Serves HTTPS (HTTP/2 and HTTP/1.1 by ALPN) with DIR/server.pem and
// DIR/server.key, records every request, and answers each from a queue of
// scripted replies, or with an "applied" verdict when the queue is empty. A
// plain-HTTP control server scripts it and reads the records back:
//
//   POST /reply     one reply or an array of them, appended to the queue
//   GET  /requests  the recorded requests, oldest first
//   POST /reset     empties the queue and the records
//   POST /config    {"alpn": "h2" | "http1"}: what new connections are offered
//   GET  /health    {"ok": true, "connections": N, "tlsErrors": N}
//
// A reply: {status, body | bodyBase64, headers, gzip, location, stallMs,
// stallBodyMs, repeatBody, closeWithoutReply, neverAnswer}; see sendReply.
//
// Prints {"https":PORT,"control":PORT} once both listen, and exits when its
// stdin closes, so it never outlives the test that started it.

const fs = require('fs');
const http = require('http');
const http2 = require('http2');
const https = require('https');
const net = require('net');
const path = require('path');
const zlib = require('zlib');

const defaultReply = {
  status: 200,
  body: '{"success":true,"result":{"status":"applied","message":"qabul qilindi","accepted":1,"zeroed":0}}',
};

const state = {queue: [], records: [], alpn: 'h2', connections: 0, tlsErrors: 0};
let label = 'service';

function log(text) {
  process.stderr.write(`[${label}] ${text}\n`);
}

function parseArgs(argv) {
  const args = {certdir: '', name: 'service'};
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (!(key in args) || i + 1 >= argv.length) return null;
    args[key] = argv[i + 1];
  }
  return args.certdir ? args : null;
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// rawHeaders is a flat [name, value, ...] list in the order received; the
// HTTP/2 pseudo-headers are kept out because the record has them apart.
function headerPairs(rawHeaders) {
  const pairs = [];
  for (let i = 0; i + 1 < rawHeaders.length; i += 2) {
    const name = rawHeaders[i].toLowerCase();
    if (!name.startsWith(':')) pairs.push([name, rawHeaders[i + 1]]);
  }
  return pairs;
}

function boundaryOf(contentType) {
  const m = /;\s*boundary=(?:"([^"]+)"|([^;\s]+))/i.exec(contentType);
  return m ? m[1] || m[2] : null;
}

// The first part's Content-Disposition line exactly as sent, found by plain
// splitting so that byte-level checks do not depend on any parser's decoding.
function rawDisposition(contentType, body) {
  const boundary = boundaryOf(contentType);
  if (!boundary) return null;
  const start = body.indexOf(`--${boundary}\r\n`);
  if (start < 0) return null;
  const headersStart = start + boundary.length + 4;
  const headersEnd = body.indexOf('\r\n\r\n', headersStart);
  if (headersEnd < 0) return null;
  let at = headersStart;
  while (at < headersEnd) {
    let eol = body.indexOf('\r\n', at);
    if (eol < 0 || eol > headersEnd) eol = headersEnd;
    const line = body.subarray(at, eol);
    if (line.toString('latin1').toLowerCase().startsWith('content-disposition:')) return line;
    at = eol + 2;
  }
  return null;
}

// Parsed by undici's FormData, a parser that shares nothing with the program.
async function multipartOf(contentType, body) {
  if (!/^\s*multipart\/form-data/i.test(contentType)) return null;
  try {
    const form = await new Response(body, {headers: {'content-type': contentType}}).formData();
    const parts = [];
    for (const [name, value] of form) {
      if (typeof value === 'string') {
        const data = Buffer.from(value, 'utf8').toString('base64');
        parts.push({name, filename: null, contentType: '', dataBase64: data});
      } else {
        const data = Buffer.from(await value.arrayBuffer()).toString('base64');
        parts.push({name, filename: value.name, contentType: value.type, dataBase64: data});
      }
    }
    return {ok: true, error: '', parts};
  } catch (e) {
    const why = e.cause && e.cause.message ? `${e.message}: ${e.cause.message}` : e.message;
    return {ok: false, error: String(why), parts: []};
  }
}

async function recordOf(req, body) {
  const contentType = req.headers['content-type'] || '';
  const disposition = rawDisposition(contentType, body);
  return {
    host: req.headers[':authority'] || req.headers.host || '',
    method: req.method,
    path: req.url,
    httpVersion: req.httpVersion,
    headers: headerPairs(req.rawHeaders),
    bodyBase64: body.toString('base64'),
    multipart: await multipartOf(contentType, body),
    rawDispositionBase64: disposition ? disposition.toString('base64') : null,
    connectionId: req.socket.connectionId || 0,
    gzipped: false,
  };
}

function replyBody(reply) {
  let body = typeof reply.bodyBase64 === 'string' ? Buffer.from(reply.bodyBase64, 'base64')
                                                  : Buffer.from(reply.body || '', 'utf8');
  if (Number.isInteger(reply.repeatBody) && reply.repeatBody > 1) {
    body = Buffer.concat(Array(reply.repeatBody).fill(body));
  }
  return body;
}

function hasHeader(headers, name) {
  return Object.keys(headers).some((k) => k.toLowerCase() === name);
}

// Closes the whole connection, not just the HTTP/2 stream, so the client sees
// the server vanish as it would if the service crashed.
function dropConnection(req) {
  if (req.stream) {
    req.stream.session.destroy();
  } else {
    req.socket.destroy();
  }
}

// Sends one scripted reply: the body (from body or bodyBase64, repeated
// repeatBody times, then gzip-compressed when gzip is set and the client
// accepts gzip), after stallMs, with its second half held back stallBodyMs.
// closeWithoutReply drops the connection instead of answering; neverAnswer
// keeps it open and says nothing, for as long as the client waits.
async function sendReply(req, res, reply, record) {
  if (reply.neverAnswer) return;
  let closed = false;
  res.on('close', () => (closed = true));
  if (reply.stallMs > 0) await sleep(reply.stallMs);
  if (closed) return;
  if (reply.closeWithoutReply) return dropConnection(req);

  let body = replyBody(reply);
  const headers = {...(reply.headers || {})};
  if (!hasHeader(headers, 'content-type')) headers['content-type'] = 'application/json';
  if (reply.gzip && /\bgzip\b/i.test(req.headers['accept-encoding'] || '')) {
    body = zlib.gzipSync(body);
    headers['content-encoding'] = 'gzip';
    record.gzipped = true;
  }
  if (typeof reply.location === 'string') headers.location = reply.location;
  if (!hasHeader(headers, 'content-length')) headers['content-length'] = String(body.length);

  res.writeHead(Number.isInteger(reply.status) ? reply.status : 200, headers);
  if (!(reply.stallBodyMs > 0)) return res.end(body);
  const half = Math.floor(body.length / 2);
  res.write(body.subarray(0, half));
  await sleep(reply.stallBodyMs);
  if (!closed) res.end(body.subarray(half));
}

function onRequest(req, res) {
  const chunks = [];
  req.on('data', (chunk) => chunks.push(chunk));
  req.on('error', () => {});
  req.on('end', async () => {
    try {
      const record = await recordOf(req, Buffer.concat(chunks));
      // Taken together, so the n-th record is the request that got the n-th reply.
      const reply = state.queue.length > 0 ? state.queue.shift() : defaultReply;
      state.records.push(record);
      await sendReply(req, res, reply, record);
    } catch (e) {
      log(`reply failed: ${e.message}`);
      dropConnection(req);
    }
  });
}

function readJson(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      try {
        resolve({value: JSON.parse(Buffer.concat(chunks).toString('utf8'))});
      } catch (e) {
        resolve({error: `not JSON: ${e.message}`});
      }
    });
  });
}

function isObject(v) {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

const controlRoutes = {
  'GET /health': () => ({ok: true, connections: state.connections, tlsErrors: state.tlsErrors}),
  'GET /requests': () => state.records,
  'POST /reset': () => {
    state.queue = [];
    state.records = [];
    return {ok: true};
  },
  'POST /reply': (body) => {
    const replies = Array.isArray(body) ? body : [body];
    if (!replies.every(isObject)) return {status: 400, error: 'a reply is a JSON object'};
    state.queue.push(...replies);
    return {ok: true, queued: state.queue.length};
  },
  'POST /config': (body) => {
    if (!isObject(body)) return {status: 400, error: 'config is a JSON object'};
    if ('alpn' in body) {
      if (body.alpn !== 'h2' && body.alpn !== 'http1') {
        return {status: 400, error: 'alpn is "h2" or "http1"'};
      }
      state.alpn = body.alpn;
    }
    return {ok: true, alpn: state.alpn};
  },
};

async function onControl(req, res) {
  const route = controlRoutes[`${req.method} ${req.url}`];
  const body = req.method === 'POST' ? await readJson(req) : {value: null};
  let status = 200;
  let answer;
  if (!route) {
    status = 404;
    answer = {error: `no route ${req.method} ${req.url}`};
  } else if (body.error) {
    status = 400;
    answer = {error: body.error};
  } else {
    answer = route(body.value);
    if (answer.status) status = answer.status;
  }
  res.writeHead(status, {'content-type': 'application/json'});
  res.end(JSON.stringify(answer));
}

function listen(server, port, host) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.removeListener('error', reject);
      resolve(server.address().port);
    });
  });
}

// One TCP listener hands each connection to the TLS server whose ALPN offer is
// in force, so switching to HTTP/1.1 only keeps the port the client knows.
function tlsServers(certdir) {
  const tls = {
    key: fs.readFileSync(path.join(certdir, 'server.key')),
    cert: fs.readFileSync(path.join(certdir, 'server.pem')),
  };
  const both = http2.createSecureServer({...tls, allowHTTP1: true}, onRequest);
  const http1 = https.createServer({...tls, ALPNProtocols: ['http/1.1']}, onRequest);
  for (const server of [both, http1]) {
    server.on('secureConnection', (socket) => (socket.connectionId = ++state.connections));
    server.on('tlsClientError', () => state.tlsErrors++);
  }
  both.on('sessionError', () => {});
  return {both, http1};
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  if (!args) {
    process.stderr.write('usage: node service.js --certdir DIR [--name LABEL]\n');
    process.exit(2);
  }
  label = args.name;
  const servers = tlsServers(args.certdir);
  const hand = (socket) => (state.alpn === 'http1' ? servers.http1 : servers.both).emit('connection', socket);
  const port = await listen(net.createServer(hand), 0, '127.0.0.1');
  // Also on ::1 where the machine has it, for clients that try it first.
  await listen(net.createServer(hand), port, '::1').catch(() => {});
  const control = await listen(http.createServer(onControl), 0, '127.0.0.1');
  process.stdout.write(`${JSON.stringify({https: port, control})}\n`);
}

process.stdin.on('end', () => process.exit(0));
process.stdin.on('close', () => process.exit(0));
process.stdin.on('error', () => process.exit(0));
process.stdin.resume();
process.on('uncaughtException', (e) => log(`unexpected: ${e.stack || e}`));
main().catch((e) => {
  log(`cannot start: ${e.message}`);
  process.exit(1);
});
