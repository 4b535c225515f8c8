// A local stand-in for the Cloudflare REST API (and for hosts that the
// client probes), spoken to over real HTTPS with a CA made at start. It
// refuses what the service refuses, with 400 and an error item: a session
// manifest that is not path -> {hash, size}; a bucket part the session does
// not wait for, or whose bytes differ from its manifest entry in size or
// hash; a script upload without an ES module part named by main_module,
// without an assets binding, or without the completion token of this
// script's own upload (each token serves one script upload); a domain
// binding whose host name lies outside its zone; a body that is not JSON.
//
//   node server.mjs --dir TMPDIR --hosts api.cloudflare.com,example.com,... [--relay-fd FD]
//
// prints one JSON line {"port":..,"proxy_port":..,"plain_port":..,"relay_port":..,"ca":..} once it listens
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
//   POST /__fake/release          finish the answers held back by rules, and hold no more until reset
//   GET  /__fake/state            the whole state
//   GET  /__fake/counters         {bytesReceived, requests, assets, relayed}
//   POST /__fake/link             pace of the relay port: {bytesPerSecond (0: as fast as it
//                                 comes), stallAfter (null, or move no byte past that many)}
import https from 'node:https';
import http from 'node:http';
import net from 'node:net';
import crypto from 'node:crypto';
import fs from 'node:fs';
import { makeCertificates } from './certs.mjs';
import { blake3Hex } from './blake3.mjs';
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
    // Asset hash -> {type, base64}: what the platform holds.
    assets: {},
    // Upload token -> {account, script, manifest, entries, missing}: an open upload session.
    sessions: {},
    // Completion token -> {account, script, manifest}: an upload ready for one script upload.
    completions: {},
    bucketSize: 3,
    // Run uploaded scripts in the Workers runtime and serve their hosts.
    serveSites: false,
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
// Answers held back by rules with `hold`, as functions that finish them;
// once released, answers are no longer held.
let held = [];
let holding = true;

function holdBack(finish) {
  if (holding) held.push(finish); else finish();
}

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
// hold? ("answer": no answer, "body": the header fields and a first body
// byte but not the rest; either until POST /__fake/release),
// destroy? (close the connection without answering),
// applyThenDrop? (the API applies the request as usual, then the connection
// is closed instead of answering: the client never learns the outcome),
// applyThenStatus? (the API applies the request as usual, then answers with
// that status, `headers` and `body` instead of its own answer, as a gateway
// in front of it does when it gives up: 502 or 504 with a page of its own),
// headerBytes? (a header field of that many "a"),
// trickle? (bytes per second: the header fields, then a chunked body of
// spaces at that pace that ends only with POST /__fake/release)}.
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
    if (rule.headerBytes !== undefined) rule.headers = { ...(rule.headers || {}), 'x-filler': 'a'.repeat(rule.headerBytes) };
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
    if (rule.trickle !== undefined) {
      res.writeHead(rule.status, { 'content-type': 'application/json', ...(rule.headers || {}) });
      res.write(body);
      const TICK = 100;
      const piece = Buffer.alloc(Math.max(1, Math.round((rule.trickle * TICK) / 1000)), ' ');
      const timer = setInterval(() => { if (!res.destroyed) res.write(piece); }, TICK);
      res.on('close', () => clearInterval(timer));
      res.on('error', () => {});
      holdBack(() => { clearInterval(timer); if (!res.destroyed) res.end(); });
      return;
    }
    if (rule.stallBodyMs !== undefined || rule.hold === 'body') {
      res.writeHead(rule.status, { 'content-type': 'application/json', 'content-length': body.length + 1, ...(rule.headers || {}) });
      res.write(body);
      const finish = () => { if (!res.destroyed) res.end('}'); };
      if (rule.hold === 'body') holdBack(finish); else setTimeout(finish, rule.stallBodyMs);
      return;
    }
    res.writeHead(rule.status, { 'content-length': body.length, ...(rule.headers || {}) });
    res.end(body);
  };
  if (rule.hold === 'answer') holdBack(go);
  else if (rule.stallMs) setTimeout(go, rule.stallMs);
  else go();
}

// Stands in for the answer of a request that is applied but never answered:
// whatever the API would send closes the connection instead.
function droppingAnswer(req) {
  return {
    headersSent: false,
    destroyed: false,
    writeHead() { return this; },
    end() { req.socket.destroy(); },
  };
}

// Stands in for the answer of a request that is applied and then answered
// by the rule instead (applyThenStatus).
function replacedAnswer(rule, res) {
  return {
    headersSent: false,
    destroyed: false,
    writeHead() { return this; },
    end() {
      const body = Buffer.from(rule.body || '');
      res.writeHead(rule.applyThenStatus, { 'content-length': body.length, ...(rule.headers || {}) });
      res.end(body);
    },
  };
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

// A refusal as the service words one: 400 with an error item.
const refuse = (res, message, code = 10021) => (send(res, 400, failure(code, message)), true);

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

function parseJson(body) {
  try {
    return { value: JSON.parse(body.toString('utf8')) };
  } catch (e) {
    return { error: `request body is not valid JSON: ${e.message}` };
  }
}

// The file extension a site path hashes with: after the last "." of the last
// segment, ASCII lower-cased.
function extensionOf(sitePath) {
  const name = sitePath.slice(sitePath.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).replace(/[A-Z]/g, (c) => c.toLowerCase());
}

// The asset hash: BLAKE3 over the Base64 text and the extension, 32 hex digits.
const assetHash = (base64Text, extension) => blake3Hex(Buffer.from(base64Text + extension, 'latin1')).slice(0, 32);

// A manifest as the session call must carry it: site path -> {hash, size}.
function manifestFault(manifest) {
  if (!isObject(manifest)) return 'manifest must be an object';
  for (const [sitePath, entry] of Object.entries(manifest)) {
    if (!sitePath.startsWith('/')) return `manifest path ${sitePath} does not begin with /`;
    if (!isObject(entry) || typeof entry.hash !== 'string' || !/^[0-9a-f]{32}$/.test(entry.hash)) {
      return `manifest entry ${sitePath} has no valid hash`;
    }
    if (!Number.isSafeInteger(entry.size) || entry.size < 0) return `manifest entry ${sitePath} has no valid size`;
  }
  return null;
}

function completeUpload(account, script, manifest) {
  const completion = token();
  state.completions[completion] = { account, script, manifest };
  return completion;
}

// One bucket of an upload session: every part must be a hash the session is
// waiting for, Base64 text of exactly the size the manifest gave, and hash to
// its name. Nothing of a refused bucket is kept.
function answerBucket(req, res, body, account, q) {
  const uploadToken = bearer(req);
  const session = state.sessions[uploadToken];
  if (!session || session.account !== account) return send(res, 401, failure(10000, 'Authentication error')), true;
  if (req.method !== 'POST' || q.get('base64') !== 'true') return refuse(res, 'bad upload request');
  let parts;
  try { parts = parseMultipart(req.headers['content-type'], body); } catch (e) {
    return refuse(res, `bad multipart body: ${e.message}`);
  }
  const received = [];
  for (const part of parts) {
    if (part.name !== part.filename || !session.missing.includes(part.name)) return refuse(res, `unexpected part ${part.name}`);
    const text = part.data.toString('latin1');
    const bytes = Buffer.from(text, 'base64');
    if (bytes.toString('base64') !== text) return refuse(res, `part ${part.name} is not Base64`);
    const { path: sitePath, size } = session.entries[part.name];
    if (bytes.length !== size) return refuse(res, `part ${part.name} holds ${bytes.length} bytes, its manifest entry ${size}`);
    if (assetHash(text, extensionOf(sitePath)) !== part.name) return refuse(res, `part ${part.name} does not match its hash`);
    received.push({ hash: part.name, type: part.type, base64: text });
  }
  for (const asset of received) {
    state.assets[asset.hash] = { type: asset.type, base64: asset.base64 };
    session.missing = session.missing.filter((h) => h !== asset.hash);
  }
  if (session.missing.length > 0) return send(res, 202, ok({ jwt: null })), true;
  delete state.sessions[uploadToken];
  return send(res, 201, ok({ jwt: completeUpload(session.account, session.script, session.manifest) })), true;
}

// The script upload: a metadata part naming an ES module part, an assets
// binding, and the completion token of this script's upload, used up here.
function answerScriptUpload(req, res, body, account, script) {
  let parts;
  try { parts = parseMultipart(req.headers['content-type'], body); } catch (e) {
    return refuse(res, `bad multipart body: ${e.message}`);
  }
  const metadataPart = parts.find((p) => p.name === 'metadata');
  if (!metadataPart) return refuse(res, 'a metadata part is required');
  const { value: meta, error } = parseJson(metadataPart.data);
  if (error) return refuse(res, `metadata: ${error}`);
  if (!isObject(meta)) return refuse(res, 'metadata must be an object');
  if (typeof meta.main_module !== 'string' || meta.main_module === '') return refuse(res, 'main_module is required');
  const module = parts.find((p) => p.name === meta.main_module);
  if (!module) return refuse(res, `main_module ${meta.main_module} names no part`);
  if (!module.filename) return refuse(res, `module part ${module.name} has no filename`);
  if (module.type !== 'application/javascript+module') {
    return refuse(res, `module part ${module.name} has content type ${module.type}, not application/javascript+module`);
  }
  const bindings = Array.isArray(meta.bindings) ? meta.bindings : [];
  if (!bindings.some((b) => isObject(b) && b.type === 'assets' && typeof b.name === 'string' && b.name !== '')) {
    return refuse(res, 'the script has assets but no assets binding');
  }
  const jwt = isObject(meta.assets) ? meta.assets.jwt : undefined;
  if (typeof jwt !== 'string' || jwt === '') return refuse(res, 'assets.jwt is required', 10200);
  const completion = state.completions[jwt];
  if (!completion) return refuse(res, 'invalid assets completion token', 10200);
  if (completion.account !== account || completion.script !== script) {
    return refuse(res, 'the completion token belongs to another upload', 10200);
  }
  const moduleText = module.data.toString('utf8');
  const stored = () => {
    delete state.completions[jwt];
    state.scripts[script] = { account, metadata: metadataPart.data.toString('utf8'), module: moduleText, manifest: completion.manifest };
    send(res, 200, ok({ id: script }));
  };
  if (!state.serveSites) return stored(), true;
  siteHost.deploy(script, completion.manifest, state.assets, moduleText)
    .then(stored, (e) => refuse(res, `Uncaught Error: ${e.message}`));
  return true;
}

// One page of a list, as the service pages them: `per_page` items (20 when
// not given, at most 50) from page `page` (1 when not given), with the
// paging in result_info. A page past the end is empty.
function sendPage(res, q, items) {
  const perPage = Math.min(50, Math.max(5, Number(q.get('per_page') || 20)));
  const page = Math.max(1, Number(q.get('page') || 1));
  if (!Number.isSafeInteger(perPage) || !Number.isSafeInteger(page)) return refuse(res, 'bad paging parameters', 1001);
  const result = items.slice((page - 1) * perPage, page * perPage);
  const totalPages = Math.ceil(items.length / perPage);
  return send(res, 200, {
    ...ok(result), result_info: { page, per_page: perPage, count: result.length, total_count: items.length, total_pages: totalPages },
  });
}

// The stateful API. Returns true when it answered.
function answerApi(req, res, body) {
  const url = new URL(req.url, 'https://x');
  if (!url.pathname.startsWith(API)) return false;
  const route = url.pathname.slice(API.length).split('/').filter(Boolean);
  const q = url.searchParams;
  const method = req.method;
  const at = (pattern) => pattern.length === route.length && pattern.every((p, i) => p === '*' || p === route[i]);
  const account = route[1];

  // Bucket uploads carry the session's token, everything else an API token.
  if (at(['accounts', '*', 'workers', 'assets', 'upload'])) return answerBucket(req, res, body, account, q);

  if (!state.tokens.includes(bearer(req))) return send(res, 403, failure(9109, 'Invalid access token')), true;

  if (at(['accounts']) && method === 'GET') return sendPage(res, q, state.accounts), true;
  if (route[0] === 'accounts' && !state.accounts.some((a) => a.id === account)) {
    return send(res, 404, failure(7003, 'Could not route to the account')), true;
  }
  if (at(['accounts', '*', 'workers', 'subdomain']) && method === 'GET') {
    const sub = state.subdomains[account];
    if (!sub) return send(res, 404, failure(10007, 'no workers subdomain')), true;
    return send(res, 200, ok({ subdomain: sub })), true;
  }
  if (at(['accounts', '*', 'workers', 'scripts', '*', 'assets-upload-session']) && method === 'POST') {
    const { value, error } = parseJson(body);
    if (error) return refuse(res, error);
    const manifest = isObject(value) ? value.manifest : undefined;
    const fault = manifestFault(manifest);
    if (fault) return refuse(res, fault);
    const script = route[4];
    const hashes = [...new Set(Object.values(manifest).map((e) => e.hash))];
    const missing = hashes.filter((h) => !state.assets[h]);
    // Nothing to send: the session's own token completes the upload.
    if (missing.length === 0) return send(res, 200, ok({ jwt: completeUpload(account, script, manifest), buckets: [] })), true;
    // Each awaited hash with the path and size the manifest gave it first.
    const entries = {};
    for (const [sitePath, entry] of Object.entries(manifest)) entries[entry.hash] ??= { path: sitePath, size: entry.size };
    const jwt = token();
    state.sessions[jwt] = { account, script, manifest, entries, missing: [...missing] };
    const buckets = [];
    for (let i = 0; i < missing.length; i += state.bucketSize) buckets.push(missing.slice(i, i + state.bucketSize));
    return send(res, 200, ok({ jwt, buckets })), true;
  }
  if (at(['accounts', '*', 'workers', 'scripts', '*']) && method === 'PUT') {
    return answerScriptUpload(req, res, body, account, route[4]);
  }
  if (at(['accounts', '*', 'workers', 'scripts', '*', 'subdomain']) && method === 'POST') {
    const { value, error } = parseJson(body);
    if (error) return refuse(res, error);
    if (!isObject(value) || typeof value.enabled !== 'boolean') return refuse(res, 'enabled must be true or false');
    if (!state.scripts[route[4]]) return send(res, 404, failure(10007, 'This Worker does not exist on your account.')), true;
    state.defaultRoutes[route[4]] = value.enabled;
    return send(res, 200, ok({ enabled: value.enabled })), true;
  }
  if (at(['zones']) && method === 'GET') {
    const zones = state.zones.filter((z) => (!z.account || z.account === q.get('account.id')) && (z.status || 'active') === q.get('status'));
    return sendPage(res, q, zones.map(({ id, name }) => ({ id, name }))), true;
  }
  if (at(['accounts', '*', 'workers', 'domains']) && method === 'PUT') {
    const { value: request, error } = parseJson(body);
    if (error) return refuse(res, error);
    if (!isObject(request)) return refuse(res, 'the binding must be an object');
    for (const field of ['hostname', 'service', 'zone_id']) {
      if (typeof request[field] !== 'string' || request[field] === '') return refuse(res, `${field} is required`);
    }
    const zone = state.zones.find((z) => z.id === request.zone_id && (!z.account || z.account === account));
    if (!zone) return refuse(res, `zone ${request.zone_id} is not a zone of the account`);
    const zoneName = (zone.name || '').toLowerCase().replace(/\.+$/, '');
    const host = request.hostname.toLowerCase();
    if (zoneName === '' || (host !== zoneName && !host.endsWith(`.${zoneName}`))) {
      return refuse(res, `hostname ${request.hostname} is not in zone ${zone.name}`);
    }
    state.domains = state.domains.filter((d) => d.hostname !== request.hostname);
    const item = { id: `dom${nextId++}`, ...request };
    state.domains.push(item);
    return send(res, 200, ok(item)), true;
  }
  if (at(['accounts', '*', 'workers', 'domains']) && method === 'GET') {
    // Every script's domains: a client must keep only its own script's items
    // itself rather than trust the service parameter.
    return send(res, 200, ok(state.domains)), true;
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
    held = []; holding = true;
    resetLink();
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
    return send(res, 200, {
      bytesReceived: state.bytesReceived, requests: requests.length, assets: Object.keys(state.assets).length, relayed,
    });
  }
  if (req.method === 'POST' && what === 'link') {
    link = { bytesPerSecond: 0, stallAfter: null, ...JSON.parse(body.toString('utf8')) };
    return send(res, 200, {});
  }
  if (req.method === 'POST' && what === 'rules') {
    rules.push(...JSON.parse(body.toString('utf8')));
    return send(res, 200, {});
  }
  if (req.method === 'POST' && what === 'release') {
    const finishing = held;
    held = []; holding = false;
    finishing.forEach((finish) => finish());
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
    if (rule && rule.applyThenDrop) return answerApi(req, droppingAnswer(req), body);
    if (rule && rule.applyThenStatus !== undefined) return answerApi(req, replacedAnswer(rule, res), body);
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
    try {
      if (!answerApi(req, res, body)) send(res, 404, { error: 'not found' });
    } catch (e) {
      // A fault of the fake itself: the test sees it in the answer, and the
      // fake stays up for the tests that follow.
      if (!res.headersSent) send(res, 500, failure(10013, `fake Cloudflare failed: ${e.stack}`));
    }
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

// A relay in front of the API port that moves what the client sends at the
// pace of `link`: a slow link, or one that stops moving bytes altogether.
// Answers come back at full speed. The client's socket is paused while bytes
// wait, so the client's own count of bytes sent follows the pace (no more
// than the socket buffers run ahead).
const TICK_MS = 20;
let link = { bytesPerSecond: 0, stallAfter: null };
let relayed = 0;
const relaySockets = new Set();

// Drops every relayed connection, so a client held by a stalled link gets an
// error at once, and moves at full speed again.
function resetLink() {
  link = { bytesPerSecond: 0, stallAfter: null };
  relayed = 0;
  for (const socket of relaySockets) socket.destroy();
  relaySockets.clear();
}

const relay = net.createServer((client) => {
  const upstream = net.connect(server.address().port, '127.0.0.1');
  relaySockets.add(client);
  relaySockets.add(upstream);
  const waiting = [];
  let waitingBytes = 0;
  const allowance = () => {
    const left = link.stallAfter === null || link.stallAfter === undefined ? Infinity : Math.max(0, link.stallAfter - relayed);
    const pace = link.bytesPerSecond > 0 ? Math.max(1, Math.floor((link.bytesPerSecond * TICK_MS) / 1000)) : Infinity;
    return Math.min(left, pace);
  };
  const tick = setInterval(() => {
    let budget = allowance();
    while (budget > 0 && waiting.length > 0) {
      const chunk = waiting[0];
      const piece = chunk.subarray(0, Math.min(chunk.length, budget));
      if (piece.length === chunk.length) waiting.shift(); else waiting[0] = chunk.subarray(piece.length);
      budget -= piece.length;
      waitingBytes -= piece.length;
      relayed += piece.length;
      upstream.write(piece);
    }
    if (waitingBytes < 4096) client.resume();
  }, TICK_MS);
  client.on('data', (chunk) => {
    waiting.push(chunk);
    waitingBytes += chunk.length;
    if (waitingBytes >= 4096) client.pause();
  });
  upstream.pipe(client);
  const close = () => {
    clearInterval(tick);
    client.destroy();
    upstream.destroy();
    relaySockets.delete(client);
    relaySockets.delete(upstream);
  };
  client.on('close', close);
  upstream.on('close', close);
  client.on('error', close);
  upstream.on('error', close);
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
      // The relay listens on the socket it was handed (with a small receive
      // buffer, as a slow link holds few bytes), or on a port of its own.
      const relayAt = args['relay-fd'] !== undefined ? [{ fd: Number(args['relay-fd']) }] : [0, '127.0.0.1'];
      relay.listen(...relayAt, () => {
        process.stdout.write(`${JSON.stringify({
          port: server.address().port,
          proxy_port: proxy.address().port,
          plain_port: plain.address().port,
          relay_port: relay.address().port,
          ca: files.ca,
        })}\n`);
      });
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
