// The published site's Worker. The bundle builder writes the site's data
// into the four constants below as JSON literals (with <, >, &, U+2028 and
// U+2029 escaped, so no text of the user can end a string or a script).
const SITE = __KVA_SITE_JSON__;
const GALLERIES = __KVA_GALLERIES_JSON__;
const ASSET_MAP = __KVA_ASSETS_JSON__;
const SIGNING_SECRET = __KVA_SECRET_JSON__;
const COOKIE_NAME = "kva_unlock";

const COOKIE_ATTRIBUTES = "Path=/; HttpOnly; Secure; SameSite=Lax; Max-Age=2592000";
// Browsers keep at most about 4 KB per cookie; anything longer is not ours.
const MAX_COOKIE_LENGTH = 8192;
// A browser drops a cookie whose name and value pass 4,096 bytes, and with
// it the unlock just made: the cookie written stays below this.
const MAX_WRITTEN_COOKIE_BYTES = 4000;
const NAV_SLOT = '<div id="kva-nav">__KVA_NAV_SLOT__</div>';
const encoder = new TextEncoder();
// A passcode form sends a few hundred bytes. Larger bodies are refused before
// they are read whole: every request costs the owner's quota and counts
// against the platform's time limit per request, so one must never cost a
// hundred times a wrong guess. The cap leaves room for passcodes far longer
// than anyone types.
const MAX_AUTH_BODY_BYTES = 8 * 1024;
// The form sends one flat object. A body nested deeper than an object holding
// a list is no passcode request, and is refused before JSON.parse builds it.
const MAX_AUTH_NESTING = 2;

// Unicode White_Space, the set the studio trims passcodes by before hashing
// them (String.prototype.trim differs: it keeps U+0085 and removes U+FEFF).
// Every member is a single UTF-16 unit.
function isWhiteSpace(code) {
  return (
    (code >= 0x09 && code <= 0x0d) ||
    code === 0x20 ||
    code === 0x85 ||
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000
  );
}

// Two scans from the ends, so a long run of blanks inside the text costs
// one look per character (a pattern anchored at the end would retry the run
// from every position in it).
function trimWhiteSpace(text) {
  let start = 0;
  let end = text.length;
  while (start < end && isWhiteSpace(text.charCodeAt(start))) start++;
  while (end > start && isWhiteSpace(text.charCodeAt(end - 1))) end--;
  return text.slice(start, end);
}

function escHtml(value) {
  return String(value || "")
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

// JSON for a script element: nothing in it can close the element or break
// the surrounding JavaScript.
function jsonForScript(value) {
  return JSON.stringify(value).replace(/[<>&\u2028\u2029]/g, (c) => "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0"));
}

function toB64Url(bytes) {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  let binary = "";
  for (let i = 0; i < view.length; i++) binary += String.fromCharCode(view[i]);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function fromB64Url(text) {
  let b64 = String(text).replace(/-/g, "+").replace(/_/g, "/");
  while (b64.length % 4 !== 0) b64 += "=";
  const binary = atob(b64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Examines every character of equal-length texts, so the time taken does not
// tell how much of a guess was right.
function ctEqual(a, b) {
  const x = String(a);
  const y = String(b);
  if (x.length !== y.length) return false;
  let acc = 0;
  for (let i = 0; i < x.length; i++) acc |= x.charCodeAt(i) ^ y.charCodeAt(i);
  return acc === 0;
}

async function sha256Hex(text) {
  const digest = await crypto.subtle.digest("SHA-256", encoder.encode(String(text)));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
}

async function hmacSign(payload) {
  const key = await crypto.subtle.importKey(
    "raw",
    encoder.encode(SIGNING_SECRET),
    { name: "HMAC", hash: "SHA-256" },
    false,
    ["sign"]
  );
  const signature = await crypto.subtle.sign("HMAC", key, encoder.encode(payload));
  return toB64Url(signature);
}

function parseCookie(header, name) {
  if (!header) return undefined;
  for (const part of String(header).split(";")) {
    const eq = part.indexOf("=");
    if (eq < 0) continue;
    if (part.slice(0, eq).trim() === name) return part.slice(eq + 1).trim();
  }
  return undefined;
}

// A missing, malformed, oversized, foreign or tampered cookie is simply no
// unlocks: the visitor is asked for the passcode again.
async function readUnlockedHashes(request) {
  const unlocked = new Set();
  try {
    const value = parseCookie(request.headers.get("Cookie"), COOKIE_NAME);
    if (!value || value.length > MAX_COOKIE_LENGTH) return unlocked;
    const dot = value.lastIndexOf(".");
    if (dot < 1) return unlocked;
    const payload = value.slice(0, dot);
    const signature = value.slice(dot + 1);
    if (!ctEqual(await hmacSign(payload), signature)) return unlocked;
    const list = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(fromB64Url(payload)));
    if (!Array.isArray(list)) return unlocked;
    for (const hash of list) {
      if (typeof hash === "string") unlocked.add(hash);
    }
  } catch (e) {
    unlocked.clear();
  }
  return unlocked;
}

async function encodeUnlockCookie(hashes) {
  const payload = toB64Url(encoder.encode(JSON.stringify(Array.from(hashes))));
  const signature = await hmacSign(payload);
  return {pair: COOKIE_NAME + '=' + payload + '.' + signature, attributes: COOKIE_ATTRIBUTES};
}

// The cookie after unlocking `passHash`: only passcodes of this site's
// private galleries stay (those of galleries removed or given another
// passcode go), the new one last, and the oldest unlocks give way while the
// cookie would be longer than a browser keeps.
async function unlockCookieAdding(unlocked, passHash) {
  const current =
      new Set(GALLERIES.filter((g) => g.visibility === 'private' && g.passHash !== '').map((g) => g.passHash));
  const kept = Array.from(unlocked).filter((hash) => hash !== passHash && current.has(hash));
  kept.push(passHash);
  for (;;) {
    const cookie = await encodeUnlockCookie(kept);
    if (cookie.pair.length <= MAX_WRITTEN_COOKIE_BYTES || kept.length === 1)
      return cookie.pair + '; ' + cookie.attributes;
    kept.shift();
  }
}

function findGallery(slug) {
  return GALLERIES.find((g) => g.slug === slug);
}

function isExpired(gallery, now) {
  return gallery.expiresAt !== null && gallery.expiresAt !== undefined && now > gallery.expiresAt;
}

function isUnlocked(gallery, unlocked) {
  return gallery.passHash !== "" && unlocked.has(gallery.passHash);
}

function isNavVisible(gallery, unlocked, now) {
  if (isExpired(gallery, now)) return false;
  if (gallery.visibility === "public") return true;
  return gallery.visibility === "private" && isUnlocked(gallery, unlocked);
}

function isAssetAuthorized(gallery, unlocked, now) {
  if (isExpired(gallery, now)) return false;
  if (gallery.visibility === "public" || gallery.visibility === "unlisted") return true;
  return gallery.visibility === "private" && isUnlocked(gallery, unlocked);
}

function galleryHref(slug) {
  return "/g/" + encodeURIComponent(slug) + "/";
}

function buildNavHtml(activeSlug, unlocked, now) {
  const visible = GALLERIES.filter((g) => isNavVisible(g, unlocked, now));
  if (visible.length < 2) return "";
  const pills = visible
    .map((g) => {
      const cls = g.slug === activeSlug ? "nav-pill active" : "nav-pill";
      return '<a class="' + cls + '" href="' + escHtml(galleryHref(g.slug)) + '">' + escHtml(g.title) + "</a>";
    })
    .join("");
  return '<nav class="topbar"><div class="topbar-inner">' + pills + "</div></nav>";
}

function findBackHref(unlocked, now) {
  const first = GALLERIES.find((g) => isNavVisible(g, unlocked, now));
  return first ? galleryHref(first.slug) : "";
}

function documentFrame(title, body) {
  return (
    '<!doctype html><html lang="zh-CN"><head><meta charset="utf-8">' +
    '<meta name="viewport" content="width=device-width, initial-scale=1">' +
    "<title>" + escHtml(title) + '</title><link rel="stylesheet" href="/style.css"></head><body>' +
    body +
    "</body></html>"
  );
}

function siteLine() {
  return SITE.name ? '<p class="gate-site">' + escHtml(SITE.name) + "</p>" : "";
}

function messagePage(status, title, text, backHref) {
  const back = backHref ? '<a class="gate-back" href="' + escHtml(backHref) + '">返回画廊</a>' : "";
  const body =
    '<main class="gate-shell"><section class="gate-card">' +
    siteLine() +
    '<h1 class="gate-title">' + escHtml(title) + "</h1>" +
    '<p class="gate-desc">' + escHtml(text) + "</p>" +
    back +
    "</section></main>";
  return new Response(documentFrame(title, body), {
    status,
    headers: {
      "Content-Type": "text/html; charset=utf-8",
      "Cache-Control": "no-store",
      "X-Kestrova": "1",
    },
  });
}

function gatePage(gallery) {
  const desc = gallery.description ? '<p class="gate-desc">' + escHtml(gallery.description) + "</p>" : "";
  const body =
    '<main class="gate-shell"><section class="gate-card">' +
    siteLine() +
    '<h1 class="gate-title">' + escHtml(gallery.title) + "</h1>" +
    desc +
    '<form id="kva-gate-form" class="gate-form">' +
    '<input id="kva-gate-pass" class="gate-input" type="password" placeholder="输入访问口令" autocomplete="current-password" autofocus required>' +
    '<button id="kva-gate-btn" class="gate-btn" type="submit">进入画廊</button>' +
    '<p id="kva-gate-err" class="gate-err"></p>' +
    "</form></section></main>" +
    "<script>(function(){" +
    'var form=document.getElementById("kva-gate-form");' +
    'var input=document.getElementById("kva-gate-pass");' +
    'var btn=document.getElementById("kva-gate-btn");' +
    'var err=document.getElementById("kva-gate-err");' +
    'form.addEventListener("submit",async function(e){' +
    "e.preventDefault();" +
    "if(btn.disabled)return;" +
    'err.textContent="";btn.disabled=true;btn.textContent="验证中…";' +
    "try{" +
    'var res=await fetch("/_auth",{method:"POST",headers:{"Content-Type":"application/json"},' +
    "body:JSON.stringify({slug:" + jsonForScript(gallery.slug) + ",passcode:input.value})});" +
    "if(res.ok){location.reload();return;}" +
    "var data={};try{data=await res.json();}catch(x){data={};}" +
    'err.textContent=(data&&data.error)||"口令不正确";input.select();' +
    '}catch(x){err.textContent="网络异常，请稍后重试";}' +
    'btn.disabled=false;btn.textContent="进入画廊";' +
    "});})();</script>";
  return new Response(documentFrame(gallery.title, body), {
    status: 200,
    headers: {
      "Content-Type": "text/html; charset=utf-8",
      "Cache-Control": "private, no-store",
    },
  });
}

function jsonAnswer(status, body, extraHeaders) {
  return new Response(JSON.stringify(body), {
    status,
    headers: Object.assign({ "Content-Type": "application/json" }, extraHeaders || {}),
  });
}

// The answer for a file that is not there or not to be seen, typed like
// every other answer of the site.
function notFound(extraHeaders) {
  return new Response("Not Found", {
    status: 404,
    headers: Object.assign({ "Content-Type": "text/plain; charset=utf-8" }, extraHeaders || {}),
  });
}

// A static file's answer from the store, or the plain "Not Found" when the
// store has no such file: the store's own error answers carry no type, and
// one would otherwise be cached as long as the file it stands for.
function storedFile(stored) {
  return stored.status >= 400 ? notFound({ "Cache-Control": "no-store" }) : stored;
}

// The request body as text (UTF-8, as request.text() decodes it), or null
// when it is larger than `limit` bytes; reading stops at the limit.
async function readBodyText(request, limit) {
  if (Number(request.headers.get("Content-Length")) > limit) return null;
  if (!request.body) return "";
  const reader = request.body.getReader();
  const chunks = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
    if (total > limit) {
      await reader.cancel();
      return null;
    }
    chunks.push(value);
  }
  const bytes = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.byteLength;
  }
  return new TextDecoder().decode(bytes);
}

// Whether JSON text opens more than `limit` lists or objects inside one
// another, counted in one pass without building anything. Brackets inside
// strings do not count; malformed text is left to JSON.parse.
function nestsDeeperThan(text, limit) {
  let depth = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (inString) {
      if (c === 0x5c) i++;
      else if (c === 0x22) inString = false;
    } else if (c === 0x22) {
      inString = true;
    } else if (c === 0x5b || c === 0x7b) {
      if (++depth > limit) return true;
    } else if (c === 0x5d || c === 0x7d) {
      depth--;
    }
  }
  return false;
}

async function handleAuth(request, now) {
  const text = await readBodyText(request, MAX_AUTH_BODY_BYTES);
  if (text === null) return jsonAnswer(413, { ok: false, error: "请求无效" });
  if (nestsDeeperThan(text, MAX_AUTH_NESTING)) return jsonAnswer(400, { ok: false, error: "请求无效" });
  let body;
  try {
    body = JSON.parse(text);
  } catch (e) {
    return jsonAnswer(400, { ok: false, error: "请求无效" });
  }
  const isObject = body !== null && typeof body === "object";
  const slug = isObject && typeof body.slug === "string" ? body.slug : "";
  const passcode = isObject && typeof body.passcode === "string" ? trimWhiteSpace(body.passcode) : "";
  const gallery = findGallery(slug);
  if (!gallery || isExpired(gallery, now) || gallery.visibility !== "private") {
    return jsonAnswer(404, { ok: false, error: "画廊不可访问" });
  }
  if (!ctEqual(await sha256Hex(passcode), gallery.passHash)) {
    return jsonAnswer(403, { ok: false, error: "口令不正确" });
  }
  const unlocked = await readUnlockedHashes(request);
  const cookie = await unlockCookieAdding(unlocked, gallery.passHash);
  return jsonAnswer(200, {ok: true}, {'Set-Cookie': cookie, 'Cache-Control': 'no-store'});
}

async function serveAsset(request, env, path, unlocked, now) {
  const slugs = Object.prototype.hasOwnProperty.call(ASSET_MAP, path) ? ASSET_MAP[path] : undefined;
  if (!Array.isArray(slugs) || slugs.length === 0) return notFound();
  const allowed = slugs.some((slug) => {
    const gallery = findGallery(slug);
    return gallery !== undefined && isAssetAuthorized(gallery, unlocked, now);
  });
  if (!allowed) return notFound({ "Cache-Control": "no-store" });
  const stored = storedFile(await env.ASSETS.fetch(request));
  if (stored.status >= 400) return stored;
  const headers = new Headers(stored.headers);
  headers.set("Cache-Control", "private, max-age=3600");
  return new Response(stored.body, { status: stored.status, headers });
}

async function serveGallery(request, env, path, unlocked, now) {
  const rest = path.slice("/g/".length);
  if (!rest.endsWith("/") && !rest.includes("/")) {
    return Response.redirect(new URL("/g/" + encodeURIComponent(rest) + "/", request.url).toString(), 302);
  }
  const slug = rest.endsWith("/") ? rest.slice(0, -1) : "";
  const back = findBackHref(unlocked, now);
  if (slug === "" || slug.includes("/")) return messagePage(404, "画廊不存在", "该链接无效或已撤回", back);
  const gallery = findGallery(slug);
  if (!gallery) return messagePage(404, "画廊不存在", "该链接无效或已撤回", back);
  if (isExpired(gallery, now)) return messagePage(410, "链接已过期", "此影集的分享有效期已结束", back);
  if (gallery.visibility === "private" && !isUnlocked(gallery, unlocked)) return gatePage(gallery);

  const stored = await env.ASSETS.fetch(new Request(new URL("/_pages/" + encodeURIComponent(slug) + ".html", request.url)));
  if (!stored.ok) return messagePage(404, "画廊不存在", "未找到对应画廊内容", back);
  const page = await stored.text();

  // The slot is found by its whole element: page text from the user is
  // HTML-escaped and cannot contain it, so only the real slot matches. The
  // navigation is spliced in as plain text (no replacement patterns).
  const nav = buildNavHtml(slug, unlocked, now);
  const at = page.indexOf(NAV_SLOT);
  const html =
    at < 0 ? page : page.slice(0, at) + '<div id="kva-nav">' + nav + "</div>" + page.slice(at + NAV_SLOT.length);

  // A navigation that shows unlocked private galleries is this visitor's own
  // and must never sit in a shared cache.
  const personal = GALLERIES.some((g) => g.visibility === "private" && isNavVisible(g, unlocked, now));
  const cacheControl = gallery.visibility === "public" && !personal ? "public, max-age=60" : "private, no-store";
  return new Response(html, {
    status: 200,
    headers: { "Content-Type": "text/html; charset=utf-8", "Cache-Control": cacheControl, "X-Kestrova": "1" },
  });
}

export default {
  async fetch(request, env) {
    const url = new URL(request.url);
    const path = url.pathname;
    const method = request.method;
    const now = Date.now();

    if ((method === "GET" || method === "HEAD") && path === "/_kva_ping") {
      return new Response(null, { status: 204, headers: { "X-Kestrova": "1", "Cache-Control": "no-store" } });
    }
    if (method === "GET" && (path === "/style.css" || path === "/gallery.js")) {
      return storedFile(await env.ASSETS.fetch(request));
    }
    if (path.startsWith("/_pages/")) {
      return messagePage(404, "画廊不存在", "该链接无效或已撤回", "");
    }
    if (method === "POST" && path === "/_auth") {
      return handleAuth(request, now);
    }

    const unlocked = await readUnlockedHashes(request);
    if (method === "GET" && path.startsWith("/assets/")) {
      return serveAsset(request, env, path, unlocked, now);
    }
    if (method === "GET" && (path === "/" || path === "/index.html")) {
      const target = findBackHref(unlocked, now);
      if (target) return Response.redirect(new URL(target, request.url).toString(), 302);
      return messagePage(200, SITE.name || "私密画廊", SITE.bio || "暂无公开影集", "");
    }
    if (method === "GET" && path.startsWith("/g/")) {
      return serveGallery(request, env, path, unlocked, now);
    }
    return messagePage(404, "页面不存在", "请检查访问地址是否正确", findBackHref(unlocked, now));
  },
};
