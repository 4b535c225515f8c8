// The Worker in the real Workers runtime: routes, statuses, headers, the
// passcode flow and the unlock cookie, expiry and the asset gate.
import assert from "node:assert/strict";
import { createHash, createHmac } from "node:crypto";
import { appendFileSync, readdirSync, rmSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { FAR_EXPIRY_MS, FIXTURE_SECRET, startSite } from "./lib/site.mjs";

const sha = (text) => createHash("sha256").update(text, "utf8").digest("hex");
const b64url = (buf) => Buffer.from(buf).toString("base64url");
const sign = (payload, secret = FIXTURE_SECRET) => createHmac("sha256", secret).update(payload, "utf8").digest("base64url");
const cookieFor = (hashes, secret) => {
  const payload = b64url(JSON.stringify(hashes));
  return `kva_unlock=${payload}.${sign(payload, secret)}`;
};

const SESAME = sha("open sesame");
// The largest passcode request the Worker reads.
const AUTH_LIMIT = 8 * 1024;
const OTHER = sha("other");

let site;
// The tests of the enclosing describe run against a site of `scenario`.
function serveSite(scenario, prepare) {
  before(async () => {
    site = undefined;
    site = await startSite(scenario, prepare);
  });
  after(async () => {
    await site?.stop();
  });
}
// How long a request waits for its answer: a Worker that waits for more than
// it was sent fails the test here, long before the test runner's limit.
const ANSWER_BOUND_MS = 20000;
async function request(pathname, { method = "GET", cookie, now, body, headers = {} } = {}) {
  const h = { ...headers };
  if (cookie !== undefined) h.cookie = cookie;
  if (now !== undefined) h["x-test-now"] = String(now);
  const signal = AbortSignal.timeout(ANSWER_BOUND_MS);
  const res = await fetch(site.origin + pathname, { method, headers: h, body, redirect: "manual", signal });
  const text = method === "HEAD" ? "" : await res.text();
  return { status: res.status, headers: res.headers, text };
}
// A request as written here, path and body untouched by a client library:
// the path is sent as given (no normalising of dot segments or escapes), the
// body in 64 KiB pieces. With `sendOnly`, only that many bytes of the body
// are sent and the request is left open: the answer must come without the
// rest (a Worker that waited for it would never answer: the request fails
// after ANSWER_BOUND_MS).
function rawRequest(method, rawPath, { headers = {}, body, sendOnly } = {}) {
  const { hostname, port } = new URL(site.origin);
  return new Promise((resolve, reject) => {
    const req = http.request({ method, hostname, port, path: rawPath, headers }, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () => {
        clearTimeout(bound);
        const bytes = Buffer.concat(chunks);
        resolve({ status: res.statusCode, headers: res.headers, bytes, text: bytes.toString("utf8") });
        req.destroy();
      });
      res.on("error", reject);
    });
    const bound = setTimeout(() => {
      const sent = sendOnly === undefined ? "the whole body" : `${sendOnly} bytes of the body`;
      req.destroy(new Error(`${method} ${rawPath}: no answer within ${ANSWER_BOUND_MS} ms after ${sent}`));
    }, ANSWER_BOUND_MS);
    req.on("error", (e) => {
      clearTimeout(bound);
      reject(e);
    });
    if (body === undefined) return req.end();
    const bytes = Buffer.from(body);
    const last = sendOnly === undefined ? bytes.length : sendOnly;
    let at = 0;
    const pump = () => {
      while (at < last) {
        const piece = bytes.subarray(at, Math.min(at + 65536, last));
        at += piece.length;
        if (!req.write(piece)) return req.once("drain", pump);
      }
      if (sendOnly === undefined) req.end();
      else req.flushHeaders();
    };
    pump();
  });
}
const auth = (body, cookie) =>
  request("/_auth", { method: "POST", body, cookie, headers: { "content-type": "application/json" } });
// Headers the runtime adds for the transfer itself are not the Worker's.
const TRANSPORT = new Set(["content-length", "content-encoding", "transfer-encoding", "date"]);
const headerNames = (headers) => [...headers.keys()].filter((h) => !TRANSPORT.has(h)).sort();

function assertMessagePage(res, status, title, text, back) {
  assert.equal(res.status, status);
  assert.equal(res.headers.get("content-type"), "text/html; charset=utf-8");
  assert.equal(res.headers.get("cache-control"), "no-store");
  assert.equal(res.headers.get("x-kestrova"), "1");
  assert.ok(res.text.includes(`<title>${title}</title>`), res.text);
  assert.ok(res.text.includes(`<h1 class="gate-title">${title}</h1><p class="gate-desc">${text}</p>`), res.text);
  if (back) assert.ok(res.text.includes(`<a class="gate-back" href="${back}">返回画廊</a>`), res.text);
  else assert.ok(!res.text.includes("gate-back"), res.text);
}

function photosOf(html) {
  const m = html.match(/<script type="application\/json" id="kva-photos">(.*?)<\/script>/);
  assert.ok(m, "page has a photo list");
  return JSON.parse(m[1]);
}

function navOf(html) {
  const m = html.match(/<div id="kva-nav">(.*?)<\/div><div class="page-wrap">/);
  assert.ok(m, "page has its navigation element");
  return m[1];
}

describe("site with every kind of gallery", () => {
  serveSite("full");

  test("the probe answers 204 to GET and HEAD only", async () => {
    for (const method of ["GET", "HEAD"]) {
      const res = await request("/_kva_ping", { method });
      assert.equal(res.status, 204);
      assert.equal(res.headers.get("x-kestrova"), "1");
      assert.equal(res.headers.get("cache-control"), "no-store");
      assert.equal(res.text, "");
    }
    assertMessagePage(await request("/_kva_ping", { method: "POST" }), 404, "页面不存在", "请检查访问地址是否正确", "/g/paris/");
  });

  test("style sheet and gallery script are the stored files", async () => {
    for (const name of ["style.css", "gallery.js"]) {
      const res = await request("/" + name);
      assert.equal(res.status, 200);
      assert.equal(res.text, site.file(name).toString("utf8"));
    }
  });

  test("stored pages are never served directly", async () => {
    for (const method of ["GET", "POST"]) {
      assertMessagePage(await request("/_pages/paris.html", { method }), 404, "画廊不存在", "该链接无效或已撤回", "");
    }
  });

  test("the root redirects to the first gallery shown in navigation", async () => {
    for (const p of ["/", "/index.html"]) {
      const res = await request(p);
      assert.equal(res.status, 302);
      assert.equal(res.headers.get("location"), site.origin + "/g/paris/");
    }
    const head = await request("/", { method: "HEAD" });
    assert.equal(head.status, 404);
    assert.equal(head.headers.get("x-kestrova"), "1");
  });

  test("gallery paths without the final slash are redirected; deeper paths are not found", async () => {
    const res = await request("/g/paris");
    assert.equal(res.status, 302);
    assert.equal(res.headers.get("location"), site.origin + "/g/paris/");
    for (const p of ["/g/a/b", "/g/a/b/", "/g/nope/", "/g//"]) {
      assertMessagePage(await request(p), 404, "画廊不存在", "该链接无效或已撤回", "/g/paris/");
    }
    assertMessagePage(await request("/nothing-here"), 404, "页面不存在", "请检查访问地址是否正确", "/g/paris/");
    assertMessagePage(await request("/g/paris/", { method: "PUT" }), 404, "页面不存在", "请检查访问地址是否正确", "/g/paris/");
  });

  test("an expired gallery is gone", async () => {
    assertMessagePage(await request("/g/gone/"), 410, "链接已过期", "此影集的分享有效期已结束", "/g/paris/");
  });

  test("a public page is cached publicly and carries the navigation of public galleries", async () => {
    const res = await request("/g/paris/");
    assert.equal(res.status, 200);
    assert.deepEqual(headerNames(res.headers), ["cache-control", "content-type", "x-kestrova"]);
    assert.equal(res.headers.get("content-type"), "text/html; charset=utf-8");
    assert.equal(res.headers.get("cache-control"), "public, max-age=60");
    assert.equal(res.headers.get("x-kestrova"), "1");
    assert.equal(
      navOf(res.text),
      '<nav class="topbar"><div class="topbar-inner">' +
        '<a class="nav-pill active" href="/g/paris/">巴黎</a>' +
        '<a class="nav-pill" href="/g/soon/">Soon $&amp; $` __KVA_NAV_SLOT__ &lt;b&gt;x&lt;/b&gt;</a>' +
        "</div></nav>"
    );
    assert.equal(photosOf(res.text).length, 6);
  });

  test("the navigation goes into the real slot only, as plain text", async () => {
    const res = await request("/g/soon/");
    assert.equal(res.status, 200);
    // The title naming the slot stays as the user wrote it.
    assert.ok(res.text.includes("<title>Soon $&amp; $` __KVA_NAV_SLOT__ &lt;b&gt;x&lt;/b&gt; · Studio Kite</title>"));
    assert.ok(res.text.includes('<h1 class="hero-title">Soon $&amp; $` __KVA_NAV_SLOT__ &lt;b&gt;x&lt;/b&gt;</h1>'));
    const nav = navOf(res.text);
    assert.ok(nav.includes('<a class="nav-pill active" href="/g/soon/">Soon $&amp; $` __KVA_NAV_SLOT__'));
    assert.equal(res.text.split('<nav class="topbar">').length, 2);
  });

  test("an unlisted gallery is reachable but never in navigation", async () => {
    const res = await request("/g/hidden/");
    assert.equal(res.status, 200);
    assert.equal(res.headers.get("cache-control"), "private, no-store");
    const nav = navOf(res.text);
    assert.ok(!nav.includes("/g/hidden/"));
    assert.ok(!nav.includes("active"));
    assert.ok(nav.includes('href="/g/paris/"'));
    const empty = await request("/g/empty/");
    assert.equal(empty.status, 200);
    assert.deepEqual(photosOf(empty.text), []);
  });

  test("a locked private gallery answers the passcode page", async () => {
    const res = await request("/g/secret/");
    assert.equal(res.status, 200);
    assert.deepEqual(headerNames(res.headers), ["cache-control", "content-type"]);
    assert.equal(res.headers.get("cache-control"), "private, no-store");
    assert.ok(res.text.includes('<p class="gate-site">Studio Kite</p><h1 class="gate-title">Secret</h1><p class="gate-desc">For friends</p>'));
    assert.ok(res.text.includes('<form id="kva-gate-form" class="gate-form">'));
    assert.ok(res.text.includes('<input id="kva-gate-pass" class="gate-input" type="password" placeholder="输入访问口令" autocomplete="current-password" autofocus required>'));
    assert.ok(res.text.includes('<button id="kva-gate-btn" class="gate-btn" type="submit">进入画廊</button><p id="kva-gate-err" class="gate-err"></p>'));
    assert.ok(res.text.includes('slug:"secret"'));
    assert.ok(!res.text.includes("kva-photos"), "the gallery itself is not sent");
  });

  test("passcode requests: malformed, not accessible, wrong", async () => {
    const cases = [
      ["{not json", 400, "请求无效"],
      ["null", 404, "画廊不可访问"],
      ["[]", 404, "画廊不可访问"],
      [JSON.stringify({ slug: "paris", passcode: "x" }), 404, "画廊不可访问"],
      [JSON.stringify({ slug: "hidden", passcode: "x" }), 404, "画廊不可访问"],
      [JSON.stringify({ slug: "gone", passcode: "x" }), 404, "画廊不可访问"],
      [JSON.stringify({ slug: "nope", passcode: "open sesame" }), 404, "画廊不可访问"],
      [JSON.stringify({ slug: "secret", passcode: "open sesam" }), 403, "口令不正确"],
      [JSON.stringify({ slug: "secret", passcode: 42 }), 403, "口令不正确"],
      [JSON.stringify({ slug: "secret" }), 403, "口令不正确"],
      [JSON.stringify({ slug: "secret", passcode: "\ufeffopen sesame" }), 403, "口令不正确"],
      [JSON.stringify({ slug: "secret", passcode: "open\u3000sesame" }), 403, "口令不正确"],
    ];
    for (const [body, status, error] of cases) {
      const res = await auth(body);
      assert.equal(res.status, status, body);
      assert.deepEqual(JSON.parse(res.text), { ok: false, error }, body);
      assert.deepEqual(headerNames(res.headers), ["content-type"], body);
      assert.equal(res.headers.get("content-type"), "application/json");
    }
  });

  // The time limits only stop a Worker that stalls from stalling the suite.
  test("blanks filling a passcode request to the limit get the normal answer", { timeout: 120000 }, async () => {
    // Runs of blanks inside the text are where a pattern trim anchored at
    // the end retries from every position.
    const room = AUTH_LIMIT - JSON.stringify({ slug: "secret", passcode: "opensesame" }).length;
    for (const blank of [" ", "\u3000", "\t\u2028"]) {
      const passcode = "open" + blank.repeat(Math.floor(room / Buffer.byteLength(blank) / 2)) + "sesame";
      const body = JSON.stringify({ slug: "secret", passcode });
      assert.ok(Buffer.byteLength(body) <= AUTH_LIMIT, JSON.stringify(blank));
      const res = await auth(body);
      assert.equal(res.status, 403, JSON.stringify(blank));
      assert.deepEqual(JSON.parse(res.text), { ok: false, error: "口令不正确" });
    }
    // As many blanks around the passcode are trimmed off.
    const padded = " \u0085".repeat(room / 8) + "open sesame" + "\u3000".repeat(room / 12);
    const body = JSON.stringify({ slug: "secret", passcode: padded });
    assert.ok(Buffer.byteLength(body) <= AUTH_LIMIT);
    const res = await auth(body);
    assert.equal(res.status, 200);
    assert.deepEqual(JSON.parse(res.text), { ok: true });
  });

  test("a passcode request over 8 KiB is refused, with or without a declared length", { timeout: 120000 }, async () => {
    const LIMIT = AUTH_LIMIT;
    const bodyOf = (size) => {
      const frame = JSON.stringify({ slug: "secret", passcode: "" });
      return JSON.stringify({ slug: "secret", passcode: "x".repeat(size - frame.length) });
    };
    const post = async (text, options) => {
      const res = await rawRequest("POST", "/_auth", { body: text, ...options });
      return { status: res.status, type: res.headers["content-type"], body: JSON.parse(res.text) };
    };
    const refused = { status: 413, type: "application/json", body: { ok: false, error: "请求无效" } };
    const wrong = { status: 403, type: "application/json", body: { ok: false, error: "口令不正确" } };
    const declared = (text) => ({ "content-length": String(Buffer.byteLength(text)) });
    const chunked = { "transfer-encoding": "chunked" };
    assert.equal(Buffer.byteLength(bodyOf(LIMIT)), LIMIT);

    // Up to the limit the passcode is checked as usual.
    assert.deepEqual(await post(bodyOf(LIMIT), { headers: declared(bodyOf(LIMIT)) }), wrong);
    assert.deepEqual(await post(bodyOf(LIMIT), { headers: chunked }), wrong);
    // A declared length over the limit is answered before any byte of the
    // body is read; a body without a declared length once it passes the
    // limit, however much more is still to come. No more is sent than one
    // byte past the limit: bytes the runtime leaves unread when it closes the
    // connection make the system reset it, and the reset can discard the 413
    // before the client reads it (a "socket hang up" when megabytes were
    // still on their way).
    const big = bodyOf(3 * LIMIT);
    assert.deepEqual(await post(big, { headers: declared(bodyOf(LIMIT + 1)), sendOnly: 0 }), refused);
    assert.deepEqual(await post(big, { headers: declared(big), sendOnly: 0 }), refused);
    assert.deepEqual(await post(big, { headers: chunked, sendOnly: LIMIT + 1 }), refused);
    // What used to pass: megabytes of nested lists.
    const nested = "[".repeat(2 << 20);
    assert.deepEqual(await post(nested, { headers: declared(nested), sendOnly: 0 }), refused);
    assert.deepEqual(await post(nested, { headers: chunked, sendOnly: LIMIT + 1 }), refused);
  });

  test("a passcode request nested deeper than the form's is refused under the limit", async () => {
    const wrap = (depth, inner) => "[".repeat(depth) + inner + "]".repeat(depth);
    const right = { slug: "secret", passcode: "open sesame" };
    const invalid = [400, { ok: false, error: "请求无效" }];
    const cases = [
      // Deep nesting alone, or beside the right passcode, filling the limit.
      [wrap(AUTH_LIMIT / 2 - 1, ""), ...invalid],
      [JSON.stringify(right).slice(0, -1) + ',"x":' + wrap(AUTH_LIMIT / 2 - 64, "") + "}", ...invalid],
      ['{"slug":"secret","passcode":"open sesame","x":{"y":[1]}}', ...invalid],
      // Brackets inside texts and the form's own depth are no nesting.
      [JSON.stringify({ slug: "secret", passcode: "open sesame", x: "[[[[{{{{" }), 200, { ok: true }],
      [JSON.stringify({ slug: "secret", passcode: "open sesame", x: ["\"[[["] }), 200, { ok: true }],
      [JSON.stringify({ slug: ["secret"], passcode: "open sesame" }), 404, { ok: false, error: "画廊不可访问" }],
    ];
    for (const [body, status, answer] of cases) {
      assert.ok(Buffer.byteLength(body) <= AUTH_LIMIT, body.slice(0, 80));
      const res = await auth(body);
      assert.equal(res.status, status, body.slice(0, 80));
      assert.deepEqual(JSON.parse(res.text), answer, body.slice(0, 80));
    }
  });

  test("every answer with a body names its type", async () => {
    const photos = photosOf((await request("/g/paris/")).text);
    const twin = photosOf((await request("/g/twin/", { cookie: cookieFor([SESAME]) })).text)[0].src;
    const HTML = "text/html; charset=utf-8";
    const TEXT = "text/plain; charset=utf-8";
    const JSON_TYPE = "application/json";
    const cases = [
      ["GET", "/style.css", /^text\/css/],
      ["GET", "/gallery.js", /javascript/],
      ["GET", "/_pages/paris.html", HTML],
      ["GET", "/", null],
      ["GET", "/g/paris", null],
      ["GET", "/g/paris/", HTML],
      ["HEAD", "/g/paris/", HTML],
      ["GET", "/g/secret/", HTML],
      ["GET", "/g/gone/", HTML],
      ["GET", "/g/nope/", HTML],
      ["GET", "/nothing-here", HTML],
      ["GET", "/_kva_ping", null],
      ["GET", photos[0].src, "image/jpeg"],
      ["GET", twin, TEXT],
      ["GET", "/assets/0000000000000000.jpg", TEXT],
      ["POST", "/_auth", JSON_TYPE, "{not json"],
      ["POST", "/_auth", JSON_TYPE, JSON.stringify({ slug: "paris", passcode: "x" })],
      ["POST", "/_auth", JSON_TYPE, JSON.stringify({ slug: "secret", passcode: "x" })],
      ["POST", "/_auth", JSON_TYPE, JSON.stringify({ slug: "secret", passcode: "open sesame" })],
    ];
    for (const [method, p, type, body] of cases) {
      const res = await request(p, { method, body });
      const what = `${method} ${p} (${res.status})`;
      if (type === null) {
        assert.ok([204, 302].includes(res.status), what);
        assert.equal(res.text, "", what);
      } else if (type instanceof RegExp) {
        assert.match(res.headers.get("content-type") ?? "", type, what);
      } else {
        assert.equal(res.headers.get("content-type"), type, what);
      }
    }
  });

  test("the right passcode sets a signed cookie that unlocks every gallery with that passcode", async () => {
    // Trimmed by Unicode White_Space, as the studio trims before hashing.
    const res = await auth(JSON.stringify({ slug: "secret", passcode: "\u3000 open sesame\n\u0085" }));
    assert.equal(res.status, 200);
    assert.deepEqual(JSON.parse(res.text), { ok: true });
    assert.equal(res.headers.get("cache-control"), "no-store");
    const setCookie = res.headers.get("set-cookie");
    const m = setCookie.match(/^kva_unlock=([A-Za-z0-9_-]+)\.([A-Za-z0-9_-]{43}); Path=\/; HttpOnly; Secure; SameSite=Lax; Max-Age=2592000$/);
    assert.ok(m, setCookie);
    assert.equal(m[2], sign(m[1]));
    assert.deepEqual(JSON.parse(Buffer.from(m[1], "base64url").toString("utf8")), [SESAME]);
    const cookie = setCookie.split(";")[0];

    for (const slug of ["secret", "twin"]) {
      const page = await request(`/g/${slug}/`, { cookie });
      assert.equal(page.status, 200, slug);
      assert.equal(page.headers.get("x-kestrova"), "1");
      assert.equal(page.headers.get("cache-control"), "private, no-store");
      assert.ok(page.text.includes('id="kva-photos"'));
    }
    const vault = await request("/g/vault/", { cookie });
    assert.ok(vault.text.includes("kva-gate-form"));

    // The unlocked galleries join the navigation, which makes the public
    // page this visitor's own: it must not be cached publicly.
    const paris = await request("/g/paris/", { cookie });
    assert.equal(paris.headers.get("cache-control"), "private, no-store");
    const hrefs = [...navOf(paris.text).matchAll(/href="([^"]+)"/g)].map((x) => x[1]);
    assert.deepEqual(hrefs, ["/g/paris/", "/g/secret/", "/g/twin/", "/g/soon/"]);

    // Unlocking a second passcode keeps the first.
    const second = await auth(JSON.stringify({ slug: "vault", passcode: "other" }), cookie);
    assert.equal(second.status, 200);
    const payload = second.headers.get("set-cookie").split(";")[0].split("=")[1].split(".")[0];
    assert.deepEqual(JSON.parse(Buffer.from(payload, "base64url").toString("utf8")), [SESAME, OTHER]);
  });

  test("unlocking drops the passcodes the site no longer has", async () => {
    const payloadOf = (res) =>
      JSON.parse(Buffer.from(res.headers.get("set-cookie").split(";")[0].split("=")[1].split(".")[0], "base64url").toString("utf8"));
    // A removed gallery's or a changed passcode's hash goes; the one just
    // unlocked comes last, after those kept.
    const stale = sha("a passcode since changed");
    const pruned = await auth(JSON.stringify({ slug: "secret", passcode: "open sesame" }), cookieFor([stale, SESAME, OTHER]));
    assert.equal(pruned.status, 200);
    assert.deepEqual(payloadOf(pruned), [OTHER, SESAME]);
  });

  test("a cookie that is tampered, foreign or malformed unlocks nothing and never fails", async () => {
    const good = cookieFor([SESAME]);
    const [payload, signature] = good.slice("kva_unlock=".length).split(".");
    // Two characters changed by the same XOR difference: an accumulator that
    // XORs instead of ORs would take this for the real signature.
    const letters = [...signature].map((c, i) => [c, i]).filter(([c]) => /[a-zA-Z]/.test(c));
    const flipped = [...signature];
    for (const [c, i] of letters.slice(0, 2)) flipped[i] = String.fromCharCode(c.charCodeAt(0) ^ 0x20);
    const signedJunk = (text) => {
      const p = b64url(text);
      return `kva_unlock=${p}.${sign(p)}`;
    };
    const cookies = [
      `kva_unlock=${payload}.${flipped.join("")}`,
      `kva_unlock=${b64url(JSON.stringify([SESAME, OTHER]))}.${signature}`,
      cookieFor([SESAME], "another-site-secret"),
      `kva_unlock=${payload}`,
      `kva_unlock=.${signature}`,
      `kva_unlock=`,
      signedJunk('{"0":"' + SESAME + '"}'),
      signedJunk('"' + SESAME + '"'),
      signedJunk("[not json"),
      signedJunk("\xff\xfe"),
      "kva_unlock=***." + sign("***"),
      cookieFor([SESAME, ...Array.from({ length: 200 }, (_, i) => sha(String(i)))]),
      "kva_unlock=%%%; other=1",
      "kva_unlock=" + "A".repeat(100000) + "." + signature,
    ];
    for (const cookie of cookies) {
      const res = await request("/g/secret/", { cookie });
      assert.equal(res.status, 200, cookie.slice(0, 80));
      assert.ok(res.text.includes("kva-gate-form"), cookie.slice(0, 80));
    }
    // The first cookie of that name wins; a good one later is not read.
    const res = await request("/g/secret/", { cookie: `kva_unlock=x.y; ${good}` });
    assert.ok(res.text.includes("kva-gate-form"));
    const ok = await request("/g/secret/", { cookie: `other=1; ${good}` });
    assert.ok(ok.text.includes('id="kva-photos"'));
  });

  test("assets are served only for galleries the visitor may see", async () => {
    const pages = {};
    for (const slug of ["paris", "hidden", "twin", "vault"]) {
      pages[slug] = photosOf((await request(`/g/${slug}/`, { cookie: cookieFor([SESAME, OTHER]) })).text).map((p) => p.src);
    }
    const publicAsset = pages.paris[0];
    const unlistedAsset = pages.hidden.find((src) => !pages.paris.includes(src));
    const twinOnly = pages.twin[0];
    const vaultOnly = pages.vault[0];

    for (const src of [publicAsset, unlistedAsset]) {
      const res = await fetch(site.origin + src);
      assert.equal(res.status, 200, src);
      assert.equal(res.headers.get("cache-control"), "private, max-age=3600");
      assert.equal(res.headers.get("content-type"), "image/jpeg");
      assert.deepEqual(Buffer.from(await res.arrayBuffer()), site.file(src.slice(1)));
    }

    const locked = await request(twinOnly);
    assert.equal(locked.status, 404);
    assert.equal(locked.text, "Not Found");
    assert.equal(locked.headers.get("cache-control"), "no-store");
    assert.equal((await request(twinOnly, { cookie: cookieFor([SESAME]) })).status, 200);
    assert.equal((await request(vaultOnly, { cookie: cookieFor([SESAME]) })).status, 404);
    assert.equal((await request(vaultOnly, { cookie: cookieFor([OTHER]) })).status, 200);
    // Expired: not even the passcode opens it.
    assert.equal((await request(vaultOnly, { cookie: cookieFor([OTHER]), now: FAR_EXPIRY_MS + 1 })).status, 404);

    const unknown = await request("/assets/0000000000000000.jpg");
    assert.equal(unknown.status, 404);
    assert.equal(unknown.text, "Not Found");
    assert.equal(unknown.headers.get("cache-control"), null);
    const head = await request(publicAsset, { method: "HEAD" });
    assert.equal(head.status, 404);
    assert.equal(head.headers.get("x-kestrova"), "1");
  });

  test("the asset gate holds against path tricks", async () => {
    const cookie = cookieFor([SESAME]);
    const locked = photosOf((await request("/g/twin/", { cookie })).text)[0].src;
    const name = locked.slice("/assets/".length);
    const hex = name.slice(0, 16);
    const lockedBytes = site.file(locked.slice(1));
    // Sent as written: the Worker sees these paths, not what a client
    // library would make of them.
    const tricks = [
      locked,
      locked + "?x=1",
      locked + "?",
      locked + "#frag",
      "/assets/" + hex.toUpperCase() + ".jpg",
      "/assets/" + hex + ".JPG",
      "/ASSETS/" + name,
      "/assets/%2e%2e/assets/" + name,
      "/assets/%2E%2E/assets/" + name,
      "/assets/%2e/" + name,
      "/g/paris/%2e%2e/%2e%2e/assets/" + name,
      "/assets/" + hex + "%2ejpg",
      "/assets/%61" + name.slice(1),
      "//assets/" + name,
      "/assets//" + name,
      locked + "/",
      locked + "%2f",
      "/assets/x/..%2f" + name,
    ];
    for (const p of tricks) {
      const res = await rawRequest("GET", p);
      assert.equal(res.status, 404, p);
      assert.ok(!res.bytes.equals(lockedBytes), p);
      assert.ok(res.headers["content-type"], p);
    }
    // With the passcode, the paths that name the asset once parsed serve it.
    for (const p of [locked, locked + "?x=1", "/assets/%2e%2e/assets/" + name, "/g/paris/%2e%2e/%2e%2e/assets/" + name]) {
      const res = await rawRequest("GET", p, { headers: { cookie } });
      assert.equal(res.status, 200, p);
      assert.ok(res.bytes.equals(lockedBytes), p);
    }
  });

  test("expiry is exact to the millisecond", async () => {
    const at = await request("/g/soon/", { now: FAR_EXPIRY_MS });
    assert.equal(at.status, 200);
    assertMessagePage(await request("/g/soon/", { now: FAR_EXPIRY_MS + 1 }), 410, "链接已过期", "此影集的分享有效期已结束", "/g/paris/");
    // Gone from navigation too, so paris is left alone and shows no bar.
    const paris = await request("/g/paris/", { now: FAR_EXPIRY_MS + 1 });
    assert.equal(navOf(paris.text), "");
    const cookie = cookieFor([OTHER]);
    assert.equal((await request("/g/vault/", { cookie, now: FAR_EXPIRY_MS })).status, 200);
    assert.equal((await request("/g/vault/", { cookie, now: FAR_EXPIRY_MS + 1 })).status, 410);
    const late = await auth(JSON.stringify({ slug: "vault", passcode: "other" }));
    assert.equal(late.status, 200);
    const tooLate = await request("/_auth", {
      method: "POST",
      body: JSON.stringify({ slug: "vault", passcode: "other" }),
      now: FAR_EXPIRY_MS + 1,
    });
    assert.equal(tooLate.status, 404);
  });
});

describe("site without public galleries", () => {
  serveSite("private-only");

  test("the root shows the default message page", async () => {
    const res = await request("/");
    assertMessagePage(res, 200, "私密画廊", "暂无公开影集", "");
    assert.ok(!res.text.includes("gate-site"));
  });

  test("an unlocked private gallery becomes the root's target", async () => {
    const res = await request("/", { cookie: cookieFor([sha("pin")]) });
    assert.equal(res.status, 302);
    assert.equal(res.headers.get("location"), site.origin + "/g/locked/");
  });
});

describe("site with a name and bio but no public gallery", () => {
  serveSite("private-named");

  test("the root shows the site's name and bio, trimmed and escaped", async () => {
    const res = await request("/");
    assertMessagePage(res, 200, "Studio &lt;Kite&gt;", "Light &amp; &quot;shade&quot;", "");
    assert.ok(
      res.text.includes(
        '<section class="gate-card"><p class="gate-site">Studio &lt;Kite&gt;</p>' +
          '<h1 class="gate-title">Studio &lt;Kite&gt;</h1><p class="gate-desc">Light &amp; &quot;shade&quot;</p></section>'
      ),
      res.text
    );
  });
});

describe("site with files missing from the store", () => {
  let lost;
  serveSite("single", (dir) => {
    const assets = path.join(dir, "public", "assets");
    lost = "/assets/" + readdirSync(assets).sort()[0];
    for (const p of ["_pages/only.html", "gallery.js", lost.slice(1)]) rmSync(path.join(dir, "public", p));
  });

  test("a missing page file is answered as not found", async () => {
    assertMessagePage(await request("/g/only/"), 404, "画廊不存在", "未找到对应画廊内容", "/g/only/");
  });

  test("a listed file the store lacks is the typed Not Found, never cached", async () => {
    for (const p of [lost, "/gallery.js"]) {
      const res = await request(p);
      assert.equal(res.status, 404, p);
      assert.equal(res.text, "Not Found", p);
      assert.equal(res.headers.get("content-type"), "text/plain; charset=utf-8", p);
      assert.equal(res.headers.get("cache-control"), "no-store", p);
    }
    assert.equal((await request("/style.css")).status, 200);
  });
});

describe("a Worker that does not load", () => {
  // Without a bound or with the runtime left running, the suite would end
  // only at the test runner's timeout, minutes later.
  test("fails at once, with the runtime's error", { timeout: 120000 }, async () => {
    const broken = (dir) => appendFileSync(path.join(dir, "worker.js"), "\nexport default {;\n");
    await assert.rejects(startSite("single", broken), /The Workers runtime failed to start/);
  });
});
