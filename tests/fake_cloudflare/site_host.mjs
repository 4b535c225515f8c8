// Serves deployed Workers the way the platform does: each uploaded script
// runs in the real Workers runtime (Miniflare/workerd, from the site tests'
// pinned packages) with the assets its upload session named, and the fake
// API hands it the requests for the script's hosts. The script's ASSETS
// binding answers with the content type each file was uploaded with, as the
// platform does, not with one guessed from its name.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

let miniflareClass = null;

// Sits between a site's script and its files: a file served whole or in part
// gets the content type it was uploaded with.
const ASSET_TYPES_SCRIPT = `export default {
  async fetch(request, env) {
    const response = await env.FILES.fetch(request);
    let sitePath;
    try { sitePath = decodeURIComponent(new URL(request.url).pathname); } catch { return response; }
    const type = env.TYPES[sitePath];
    if (!type || !response.ok) return response;
    const retyped = new Response(response.body, response);
    retyped.headers.set('content-type', type);
    return retyped;
  },
};`;

async function loadMiniflare() {
  if (!miniflareClass) {
    const require = createRequire(new URL('../site/package.json', import.meta.url));
    miniflareClass = (await import(pathToFileURL(require.resolve('miniflare')).href)).Miniflare;
  }
  return miniflareClass;
}

export class SiteHost {
  constructor(root) {
    this.root = root;
    this.sites = new Map();
    this.generation = 0;
  }

  has(script) {
    return this.sites.has(script);
  }

  // manifest: site path -> {hash}; assets: hash -> {type, base64}.
  async deploy(script, manifest, assets, moduleText) {
    const Miniflare = await loadMiniflare();
    const dir = path.join(this.root, `site-${script}-${++this.generation}`);
    const publicDir = path.join(dir, 'public');
    fs.mkdirSync(publicDir, { recursive: true });
    const types = {};
    for (const [sitePath, entry] of Object.entries(manifest)) {
      const asset = assets[entry.hash];
      if (!asset) throw new Error(`asset ${entry.hash} of ${sitePath} was never uploaded`);
      if (asset.type) types[sitePath] = asset.type;
      const file = path.join(publicDir, sitePath);
      if (!file.startsWith(publicDir + path.sep)) throw new Error(`path outside the site: ${sitePath}`);
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, Buffer.from(asset.base64, 'base64'));
    }
    const mf = new Miniflare({
      host: '127.0.0.1',
      port: 0,
      workers: [
        {
          name: 'site',
          compatibilityDate: '2025-04-01',
          modulesRoot: dir,
          modules: [{ type: 'ESModule', path: path.join(dir, 'worker.js'), contents: moduleText }],
          serviceBindings: { ASSETS: 'site-assets' },
        },
        {
          // The files by exact path (as the uploaded metadata asks), retyped.
          name: 'site-assets',
          compatibilityDate: '2025-04-01',
          modules: true,
          script: ASSET_TYPES_SCRIPT,
          bindings: { TYPES: types },
          assets: {
            directory: publicDir,
            binding: 'FILES',
            routerConfig: { has_user_worker: true, invoke_user_worker_ahead_of_assets: true },
            assetConfig: { html_handling: 'none', not_found_handling: 'none' },
          },
        },
      ],
    });
    await mf.ready;
    const old = this.sites.get(script);
    this.sites.set(script, { mf, dir });
    if (old) await this.dispose(old);
  }

  async serve(script, host, req, body, res) {
    const site = this.sites.get(script);
    const headers = new Headers();
    for (let i = 0; i < req.rawHeaders.length; i += 2) {
      if (req.rawHeaders[i].toLowerCase() !== 'host') headers.append(req.rawHeaders[i], req.rawHeaders[i + 1]);
    }
    const hasBody = req.method !== 'GET' && req.method !== 'HEAD';
    const response = await site.mf.dispatchFetch(`https://${host}${req.url}`, {
      method: req.method,
      headers,
      body: hasBody ? body : undefined,
      redirect: 'manual',
    });
    const out = {};
    response.headers.forEach((value, name) => {
      if (name !== 'set-cookie' && name !== 'content-length' && name !== 'transfer-encoding') out[name] = value;
    });
    const cookies = response.headers.getSetCookie();
    if (cookies.length) out['set-cookie'] = cookies;
    const bytes = Buffer.from(await response.arrayBuffer());
    out['content-length'] = bytes.length;
    res.writeHead(response.status, out);
    res.end(req.method === 'HEAD' ? undefined : bytes);
  }

  async dispose(site) {
    await site.mf.dispose();
    fs.rmSync(site.dir, { recursive: true, force: true });
  }

  async close() {
    for (const site of this.sites.values()) await this.dispose(site);
    this.sites.clear();
  }
}
