// A local stand-in for the Cloudflare REST API (and for hosts that the
// client probes), spoken to over real HTTPS with a CA made at start.
//
//   node server.mjs --dir TMPDIR --hosts api.cloudflare.com,example.com,...
//
// prints one JSON line {"port":..,"proxy_port":..,"plain_port":..,"ca":..} once it listens
// on 127.0.0.1, and exits when its standard input closes. Tests drive it
// through /__fake/* on the same port:
//   POST /__fake/reset            fresh state, no rules, empty logs
//   POST /__fake/state            merge {tokens, accounts, subdomains, zones, domains, serving,
//                                 bucketSize, logBodies, serveSites, ...}
// With serveSites, an uploaded script runs in the Workers runtime and answers
// on "<script>.<subdomain>.workers.dev" and on the custom domains bound to it.
//   POST /__fake/rules            append canned answers (see answerByRule)
//   GET  /__fake/log              {requests:[...], proxy:[...], plain:[...]}
//   POST /__fake/reset-log        empty logs, state kept
//   GET  /__fake/state            the whole state
//   GET  /__fake/counters         {bytesReceived, requests, assets}
import https from 'node:https';
import http from 'node:http';
import net from 'node:net';
import crypto from 'node:crypto';
import fs from 'node:fs';
import { makeCertificates } from './certs.mjs';
import { parseMultipart } from './multipart.mjs';
import { SiteHost } from './site_host.mjs';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, a, i, all) => {
  if (a.startsWith('--')) pairs.push([a.slice(2), all[i + 1]]);
  return pairs;
}, []));
const hosts = (args.hosts || 'api.cloudflare.com').split(',').filter(Boolean);
const files = makeCertificates(args.dir, hosts);
const siteHost = new SiteHost(args.dir);

const API = '/client/v4';

function freshState() {
  return {
    tokens: ['test-token'],
    accounts: [{ id: 'acc1', name: 'Test Account' }],
    subdomains: { acc1: 'tester' },
    zones: [],
    domains: [],
    serving: [],
    scripts: {},
    assets: {},
    sessions: {},
    completions: [],
    bucketSize: 3,
    // Run uploaded scripts in the Workers runtime and serve their hosts.
    serveSites: false,
    manifests: {},
    bytesReceived: 0,
    logBodies: true,
    defaultRoutes: {},
  };
}

let state = freshState();
let rules = [];
let requests = [];
let proxyLog = [];
let plainLog = [];
let nextId = 1;

function send(res, status, value, headers = {}) {
  const body = Buffer.from(JSON.stringify(value));
  res.writeHead(status, { 'content-type': 'application/json', 'content-length': body.length, ...headers });
  res.end(body);
}

const ok = (result) => ({ success: true, errors: [], messages: [], result });
const failure = (code, message) => ({ success: false, errors: [{ code, message }], messages: [], result: null });

// A canned answer: {method?, path? (path and query exactly), pathPrefix?,
// host?, times?, status, headers?, body? (text), bodyBase64?, json?,
// bodyBytes? (that many "a"), stallMs? (before answering),
// stallBodyMs? (after the header fields and a first body byte),
// destroy? (close the connection without answering)}.
function findRule(req) {
  const index = rules.findIndex((r) =>
    (!r.method || r.method === req.method) &&
    (!r.path || r.path === req.url) &&
    (!r.pathPrefix || req.url.startsWith(r.pathPrefix)) &&
    (!r.host || r.host === hostOf(req)));
  if (index < 0) return null;
  const rule = rules[index];
  if (rule.times !== undefined && --rule.times <= 0) rules.splice(index, 1);
  return rule;
}

function answerByRule(rule, req, res) {
  const go = () => {
    if (res.destroyed) return;
    if (rule.destroy) return req.socket.destroy();
    let body;
    if (rule.bodyBase64 !== undefined) body = Buffer.from(rule.bodyBase64, 'base64');
    else if (rule.json !== undefined) body = Buffer.from(JSON.stringify(rule.json));
    else if (rule.body !== undefined) body = Buffer.from(rule.body);
    else body = Buffer.alloc(0);
    if (rule.bodyBytes !== undefined) {
      res.writeHead(rule.status, { 'content-type': 'application/json', 'content-length': rule.bodyBytes, ...(rule.headers || {}) });
      const chunk = Buffer.alloc(1 << 20, 'a');
      let left = rule.bodyBytes;
      const pump = () => {
        while (left > 0 && !res.destroyed) {
          const piece = chunk.subarray(0, Math.min(left, chunk.length));
          left -= piece.length;
          if (!res.write(piece)) return res.once('drain', pump);
        }
        res.end();
      };
      res.on('error', () => {});
      return pump();
    }
    if (rule.stallBodyMs !== undefined) {
      res.writeHead(rule.status, { 'content-type': 'application/json', 'content-length': body.length + 1, ...(rule.headers || {}) });
      res.write(body);
      setTimeout(() => { if (!res.destroyed) res.end('}'); }, rule.stallBodyMs);
      return;
    }
    res.writeHead(rule.status, { 'content-length': body.length, ...(rule.headers || {}) });
    res.end(body);
  };
  if (rule.stallMs) setTimeout(go, rule.stallMs); else go();
}

function hostOf(req) {
  return (req.headers.host || '').replace(/:\d+$/, '');
}

function bearer(req) {
  const m = /^Bearer (.*)$/.exec(req.headers.authorization || '');
  return m ? m[1] : null;
}

function token() {
  return crypto.randomBytes(12).toString('hex');
}

// The stateful API. Returns true when it answered.
function answerApi(req, res, body) {
  const url = new URL(req.url, 'https://x');
  if (!url.pathname.startsWith(API)) return false;
  const route = url.pathname.slice(API.length).split('/').filter(Boolean);
  const q = url.searchParams;
  const method = req.method;
  const at = (pattern) => pattern.length === route.length && pattern.every((p, i) => p === '*' || p === route[i]);

  // Bucket uploads carry the session's token, everything else an API token.
  if (at(['accounts', '*', 'workers', 'assets', 'upload'])) {
    const session = state.sessions[bearer(req)];
    if (!session) return send(res, 401, failure(10000, 'Authentication error')), true;
    if (method !== 'POST' || q.get('base64') !== 'true') return send(res, 400, failure(10021, 'bad upload request')), true;
    let parts;
    try { parts = parseMultipart(req.headers['content-type'], body); } catch (e) {
      return send(res, 400, failure(10021, `bad multipart body: ${e.message}`)), true;
    }
    for (const part of parts) {
      if (part.name !== part.filename || !session.missing.includes(part.name)) {
        return send(res, 400, failure(10021, `unexpected part ${part.name}`)), true;
      }
      const bytes = Buffer.from(part.data.toString('latin1'), 'base64');
      if (bytes.toString('base64') !== part.data.toString('latin1')) return send(res, 400, failure(10021, 'part is not Base64')), true;
      state.assets[part.name] = { type: part.type, base64: bytes.toString('base64') };
      session.missing = session.missing.filter((h) => h !== part.name);
    }
    if (session.missing.length === 0) {
      const completion = token();
      state.completions.push(completion);
      return send(res, 201, ok({ jwt: completion })), true;
    }
    return send(res, 202, ok({ jwt: null })), true;
  }

  if (!state.tokens.includes(bearer(req))) return send(res, 403, failure(9109, 'Invalid access token')), true;

  if (at(['accounts']) && method === 'GET') {
    const perPage = Number(q.get('per_page') || 20);
    return send(res, 200, ok(state.accounts.slice(0, perPage))), true;
  }
  const account = route[1];
  if (route[0] === 'accounts' && !state.accounts.some((a) => a.id === account)) {
    return send(res, 404, failure(7003, 'Could not route to the account')), true;
  }
  if (at(['accounts', '*', 'workers', 'subdomain']) && method === 'GET') {
    const sub = state.subdomains[account];
    if (!sub) return send(res, 404, failure(10007, 'no workers subdomain')), true;
    return send(res, 200, ok({ subdomain: sub })), true;
  }
  if (at(['accounts', '*', 'workers', 'scripts', '*', 'assets-upload-session']) && method === 'POST') {
    let manifest;
    try { manifest = JSON.parse(body.toString('utf8')).manifest; } catch (e) {
      return send(res, 400, failure(10021, 'bad manifest')), true;
    }
    state.manifests[route[4]] = manifest;
    const hashes = [...new Set(Object.values(manifest).map((e) => e.hash))];
    const missing = hashes.filter((h) => !state.assets[h]);
    if (missing.length === 0) {
      const completion = token();
      state.completions.push(completion);
      return send(res, 200, ok({ jwt: completion, buckets: [] })), true;
    }
    const jwt = token();
    state.sessions[jwt] = { account, script: route[4], missing: [...missing] };
    const buckets = [];
    for (let i = 0; i < missing.length; i += state.bucketSize) buckets.push(missing.slice(i, i + state.bucketSize));
    return send(res, 200, ok({ jwt, buckets })), true;
  }
  if (at(['accounts', '*', 'workers', 'scripts', '*']) && method === 'PUT') {
    let parts;
    try { parts = parseMultipart(req.headers['content-type'], body); } catch (e) {
      return send(res, 400, failure(10021, `bad multipart body: ${e.message}`)), true;
    }
    const metadata = parts.find((p) => p.name === 'metadata');
    const module = parts.find((p) => p.name === 'worker.js');
    if (!metadata || !module) return send(res, 400, failure(10021, 'metadata and worker.js required')), true;
    const meta = JSON.parse(metadata.data.toString('utf8'));
    const jwt = meta.assets && meta.assets.jwt;
    if (jwt && !state.completions.includes(jwt)) return send(res, 400, failure(10200, 'invalid assets completion token')), true;
    const script = route[4];
    const moduleText = module.data.toString('utf8');
    const stored = () => {
      state.scripts[script] = { account, metadata: metadata.data.toString('utf8'), module: moduleText };
      send(res, 200, ok({ id: script }));
    };
    if (!state.serveSites) return stored(), true;
    siteHost.deploy(script, state.manifests[script] || {}, state.assets, moduleText)
      .then(stored, (e) => send(res, 400, failure(10021, `Uncaught Error: ${e.message}`)));
    return true;
  }
  if (at(['accounts', '*', 'workers', 'scripts', '*', 'subdomain']) && method === 'POST') {
    if (!state.scripts[route[4]]) return send(res, 404, failure(10007, 'This Worker does not exist on your account.')), true;
    state.defaultRoutes[route[4]] = JSON.parse(body.toString('utf8')).enabled;
    return send(res, 200, ok({ enabled: state.defaultRoutes[route[4]] })), true;
  }
  if (at(['zones']) && method === 'GET') {
    const zones = state.zones.filter((z) => (!z.account || z.account === q.get('account.id')) && (z.status || 'active') === q.get('status'));
    return send(res, 200, ok(zones.slice(0, Number(q.get('per_page') || 20)).map(({ id, name }) => ({ id, name })))), true;
  }
  if (at(['accounts', '*', 'workers', 'domains']) && method === 'PUT') {
    const request = JSON.parse(body.toString('utf8'));
    state.domains = state.domains.filter((d) => d.hostname !== request.hostname);
    const item = { id: `dom${nextId++}`, ...request };
    state.domains.push(item);
    return send(res, 200, ok(item)), true;
  }
  if (at(['accounts', '*', 'workers', 'domains']) && method === 'GET') {
    const service = q.get('service');
    return send(res, 200, ok(state.domains.filter((d) => !service || d.service === service))), true;
  }
  if (at(['accounts', '*', 'workers', 'domains', '*']) && method === 'DELETE') {
    const before = state.domains.length;
    state.domains = state.domains.filter((d) => d.id !== route[4]);
    if (state.domains.length === before) return send(res, 404, failure(100114, 'domain not found')), true;
    return send(res, 200, ok(null)), true;
  }
  send(res, 404, failure(7000, `No route for that URI: ${method} ${url.pathname}`));
  return true;
}

// The script a host belongs to: "<script>.<account subdomain>.workers.dev"
// while its default route is on, or a custom domain bound to it.
function siteFor(host) {
  const m = /^([a-z0-9-]+)\.([a-z0-9-]+)\.workers\.dev$/.exec(host);
  if (m && Object.values(state.subdomains).includes(m[2]) && siteHost.has(m[1]) && state.defaultRoutes[m[1]] !== false) {
    return m[1];
  }
  const bound = state.domains.find((d) => d.hostname === host);
  if (bound && siteHost.has(bound.service)) return bound.service;
  return null;
}

function control(req, res, body) {
  const what = req.url.slice('/__fake/'.length);
  if (req.method === 'POST' && what === 'reset') {
    state = freshState(); rules = []; requests = []; proxyLog = []; plainLog = [];
    return siteHost.close().then(() => send(res, 200, {}));
  }
  if (req.method === 'POST' && what === 'state') {
    Object.assign(state, JSON.parse(body.toString('utf8')));
    return send(res, 200, {});
  }
  if (req.method === 'POST' && what === 'reset-log') {
    requests = []; proxyLog = []; plainLog = [];
    return send(res, 200, {});
  }
  if (req.method === 'GET' && what === 'state') return send(res, 200, state);
  if (req.method === 'GET' && what === 'counters') {
    return send(res, 200, { bytesReceived: state.bytesReceived, requests: requests.length, assets: Object.keys(state.assets).length });
  }
  if (req.method === 'POST' && what === 'rules') {
    rules.push(...JSON.parse(body.toString('utf8')));
    return send(res, 200, {});
  }
  if (req.method === 'GET' && what === 'log') return send(res, 200, { requests, proxy: proxyLog, plain: plainLog });
  send(res, 404, { error: 'unknown control call' });
}

function handle(req, res) {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks);
    if (req.url.startsWith('/__fake/')) return control(req, res, body);
    state.bytesReceived += body.length;
    requests.push({
      method: req.method,
      url: req.url,
      host: hostOf(req),
      httpVersion: req.httpVersion,
      headers: req.rawHeaders.reduce((acc, v, i, all) => (i % 2 ? acc : [...acc, [v.toLowerCase(), all[i + 1]]]), []),
      bodyLength: body.length,
      // Benchmarks switch bodies off to keep the log small.
      bodyBase64: state.logBodies === false ? '' : body.toString('base64'),
    });
    const rule = findRule(req);
    if (rule) return answerByRule(rule, req, res);
    const servedBy = siteFor(hostOf(req));
    if (servedBy) {
      return siteHost.serve(servedBy, hostOf(req), req, body, res).catch((e) => {
        if (!res.headersSent) send(res, 500, { error: e.message });
        else res.destroy();
      });
    }
    if (req.url === '/_kva_ping' && state.serving.includes(hostOf(req))) {
      res.writeHead(204, { 'x-kestrova': '1' });
      return res.end();
    }
    if (!answerApi(req, res, body)) send(res, 404, { error: 'not found' });
  });
}

const server = https.createServer({
  key: fs.readFileSync(files.key),
  cert: fs.readFileSync(files.cert),
  minVersion: 'TLSv1.2',
}, handle);
server.keepAliveTimeout = 30000;

// A plain CONNECT proxy that tunnels every target to the fake API and notes
// which target the client asked for.
const proxy = http.createServer((req, res) => { res.writeHead(405); res.end(); });
proxy.on('connect', (req, client, head) => {
  proxyLog.push({ target: req.url });
  const upstream = net.connect(server.address().port, '127.0.0.1', () => {
    client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
    if (head.length) upstream.write(head);
    upstream.pipe(client);
    client.pipe(upstream);
  });
  upstream.on('error', () => client.destroy());
  client.on('error', () => upstream.destroy());
});

// A plain-HTTP listener that would answer every request as a success: a
// client that must speak HTTPS only may never reach it, and its log shows
// whether one did.
const plain = http.createServer((req, res) => {
  req.resume();
  req.on('end', () => {
    plainLog.push({ method: req.method, url: req.url, host: hostOf(req) });
    send(res, 200, ok({}));
  });
});

server.listen(0, '127.0.0.1', () => {
  proxy.listen(0, '127.0.0.1', () => {
    plain.listen(0, '127.0.0.1', () => {
      process.stdout.write(`${JSON.stringify({
        port: server.address().port,
        proxy_port: proxy.address().port,
        plain_port: plain.address().port,
        ca: files.ca,
      })}\n`);
    });
  });
});

// Stop the Workers runtimes too when the test goes away.
const quit = () => {
  setTimeout(() => process.exit(0), 5000).unref();
  siteHost.close().finally(() => process.exit(0));
};
process.stdin.on('end', quit);
process.stdin.on('error', quit);
process.stdin.resume();
process.on('SIGTERM', quit);
