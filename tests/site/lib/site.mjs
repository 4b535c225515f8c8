// Starts a site built by the C++ bundle code in the Workers runtime
// (Miniflare/workerd) on a free loopback port, and stops it again.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { Miniflare } from "miniflare";

// The Worker reads the clock with Date.now(); the runtime's clock cannot be
// set, so this outer module lets a test pin it per request through a header
// and leaves the Worker script itself untouched.
const CLOCK_SHIM = `import worker from "./worker.js";
const realNow = Date.now;
export default {
  async fetch(request, env, ctx) {
    const pinned = request.headers.get("x-test-now");
    Date.now = pinned === null ? realNow : () => Number(pinned);
    try {
      return await worker.fetch(request, env, ctx);
    } finally {
      Date.now = realNow;
    }
  },
};
`;

// Loading a site takes a few seconds even on a busy machine.
const READY_LIMIT_MS = 60000;

function withinTime(promise, ms, message) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(message)), ms);
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

export const FIXTURE_SECRET = "fixture-signing-secret";
export const BUILD_NOW_MS = 1700000000 * 1000;
export const FAR_EXPIRY_MS = 4102444800 * 1000;

export function buildSite(scenario) {
  const fixture = process.env.SITE_FIXTURE;
  if (!fixture) throw new Error("SITE_FIXTURE must name the site_fixture tool (ctest sets it)");
  const dir = mkdtempSync(path.join(tmpdir(), "tovani-site-"));
  execFileSync(fixture, [scenario, dir], { stdio: ["ignore", "inherit", "inherit"] });
  return dir;
}

// prepare(dir) may change the built files before the runtime starts.
export async function startSite(scenario, prepare) {
  const dir = buildSite(scenario);
  if (prepare) prepare(dir);
  const mf = new Miniflare({
    host: "127.0.0.1",
    port: 0,
    compatibilityDate: "2025-01-01",
    modulesRoot: dir,
    modules: [
      { type: "ESModule", path: path.join(dir, "shim.mjs"), contents: CLOCK_SHIM },
      { type: "ESModule", path: path.join(dir, "worker.js"), contents: readFileSync(path.join(dir, "worker.js"), "utf8") },
    ],
    // As deployed: every request reaches the script first, and stored
    // .html files are served under their own names.
    assets: {
      directory: path.join(dir, "public"),
      binding: "ASSETS",
      routerConfig: { has_user_worker: true, invoke_user_worker_ahead_of_assets: true },
      assetConfig: { html_handling: "none", not_found_handling: "none" },
    },
  });
  let url;
  try {
    url = await withinTime(mf.ready, READY_LIMIT_MS, `the Workers runtime did not load the site within ${READY_LIMIT_MS} ms`);
  } catch (e) {
    // A runtime left running keeps this process, and the suite, alive until
    // the test runner's own timeout; its error (a syntax error of the
    // Worker, say) stands in the log above this one.
    await mf.dispose().catch(() => {});
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
  const origin = url.origin;
  return {
    origin,
    dir,
    file: (p) => readFileSync(path.join(dir, "public", p)),
    async stop() {
      await mf.dispose();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
