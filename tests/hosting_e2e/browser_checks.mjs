// The deployed site in Debian's Chromium, reached through the local
// Cloudflare (its CONNECT proxy sends every host there).
//
//   node browser_checks.mjs '{"proxy":1234,"origin":"https://...","public":{"slug":"trip","photos":5},
//                             "private":{"slug":"secret","passcode":"...","photos":3},"expired":"old",
//                             "screenshots":"/tmp/dir"}'
//
// Prints one line per check and exits non-zero at the first failure.
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';

const require = createRequire(new URL('../site/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const plan = JSON.parse(process.argv[2]);
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const profile = mkdtempSync(path.join(tmpdir(), 'tovani-e2e-chromium-'));
if (plan.screenshots) mkdirSync(plan.screenshots, { recursive: true });

const context = await chromium.launchPersistentContext(profile, {
  executablePath: CHROMIUM,
  headless: true,
  // The test CA is not in Chromium's store; the proxy decides where hosts go.
  ignoreHTTPSErrors: true,
  proxy: { server: `http://127.0.0.1:${plan.proxy}` },
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});

const shot = async (page, name) => {
  if (plan.screenshots) await page.screenshot({ path: path.join(plan.screenshots, `${name}.png`) });
};

// Rows as laid out: every row one height; every row but the last fills the grid.
async function justifiedRows(page) {
  return page.evaluate(() => {
    const width = document.getElementById('kva-grid').clientWidth;
    const rows = [...document.querySelectorAll('#kva-grid .row')].map((row) =>
      [...row.children].map((tile) => tile.getBoundingClientRect()));
    return { width, rows: rows.map((r) => ({ heights: [...new Set(r.map((b) => Math.round(b.height)))], left: r[0].left, right: r.at(-1).right, count: r.length })) };
  });
}

async function check(name, body) {
  try {
    await body();
    console.log(`ok   ${name}`);
  } catch (e) {
    console.log(`FAIL ${name}: ${e.message}`);
    await context.close();
    rmSync(profile, { recursive: true, force: true });
    process.exit(1);
  }
}

await check(`public gallery /g/${plan.public.slug}/ shows ${plan.public.photos} photos in justified rows`, async () => {
  const page = await context.newPage();
  await page.setViewportSize({ width: 1280, height: 900 });
  const response = await page.goto(`${plan.origin}/g/${plan.public.slug}/`);
  assert.equal(response.status(), 200);
  assert.equal(response.headers()['x-kestrova'], '1');
  await page.waitForSelector('#kva-grid .tile img');
  assert.equal(await page.locator('#kva-grid .tile').count(), plan.public.photos);
  // Every preview arrives from the deployed assets.
  await page.waitForFunction(() => [...document.querySelectorAll('#kva-grid .tile img')].every((i) => i.complete && i.naturalWidth > 0));
  const { width, rows } = await justifiedRows(page);
  assert.ok(rows.length >= 1);
  rows.forEach((row, i) => {
    assert.equal(row.heights.length, 1, `row ${i} has one height`);
    if (i < rows.length - 1) assert.ok(Math.abs(row.right - row.left - width) < 2, `row ${i} fills the width`);
  });
  // Tiles fade in once their image has loaded.
  await page.waitForTimeout(800);
  await shot(page, 'public-gallery');
  await page.close();
});

await check(`private gallery /g/${plan.private.slug}/ asks for the passcode`, async () => {
  const page = await context.newPage();
  await page.goto(`${plan.origin}/g/${plan.private.slug}/`);
  await page.fill('#kva-gate-pass', plan.private.passcode + ' wrong');
  await page.click('#kva-gate-btn');
  await page.waitForFunction(() => document.getElementById('kva-gate-err').textContent !== '');
  assert.equal(await page.textContent('#kva-gate-err'), '口令不正确');
  assert.equal(await page.locator('#kva-grid .tile').count(), 0);
  await shot(page, 'private-refused');
  await page.fill('#kva-gate-pass', plan.private.passcode);
  await Promise.all([page.waitForNavigation(), page.click('#kva-gate-btn')]);
  await page.waitForSelector('#kva-grid .tile');
  assert.equal(await page.locator('#kva-grid .tile').count(), plan.private.photos);
  await shot(page, 'private-open');
  await page.close();
});

await check(`expired gallery /g/${plan.expired}/ answers 410`, async () => {
  const page = await context.newPage();
  const response = await page.goto(`${plan.origin}/g/${plan.expired}/`);
  assert.equal(response.status(), 410);
  assert.match(await page.content(), /链接已过期/);
  await page.close();
});

await context.close();
rmSync(profile, { recursive: true, force: true });
