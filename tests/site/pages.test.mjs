// The published pages in Debian's Chromium against a site served by the
// Workers runtime: layout, sorting, lightbox, passcode and navigation.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { chromium } from "playwright-core";
import { startSite } from "./lib/site.mjs";

const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";
const FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];
const artifacts = path.join(process.env.SITE_ARTIFACTS || path.join(tmpdir(), "tovani-site-artifacts"), "screenshots");

let site;
let context;
let profile;

async function openPage(pathname, width = 1280) {
  const page = await context.newPage();
  await page.setViewportSize({ width, height: 800 });
  await page.goto(site.origin + pathname);
  return page;
}

// Screenshots are kept as artifacts: taken once the pictures in view are
// loaded and every transition has run its course, so the lightbox's photo
// shows at full opacity rather than part-way through its fade.
async function shot(page, name) {
  await page
    .waitForFunction(
      () =>
        [...document.images]
          .filter((img) => img.getBoundingClientRect().top < innerHeight && img.getAttribute("src"))
          .every((img) => img.complete),
      null,
      { timeout: 5000 }
    )
    .catch(() => {});
  await page.waitForFunction(() => {
    const lb = document.getElementById("kva-lb");
    if (lb && !lb.hidden) {
      const img = document.getElementById("kva-lb-img");
      if (img.classList.contains("loading") || getComputedStyle(img).opacity !== "1") return false;
    }
    return document.getAnimations().every((a) => a.playState !== "running");
  });
  await page.screenshot({ path: path.join(artifacts, name + ".png"), fullPage: false });
}

// Rows as the script laid them out: inline sizes and the rendered boxes.
const rowsOf = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll("#kva-grid .row")].map((row) =>
      [...row.children].map((tile) => ({
        w: parseFloat(tile.style.width),
        h: parseFloat(tile.style.height),
        style: tile.getAttribute("style"),
        src: tile.querySelector("img").getAttribute("src"),
      }))
    )
  );

// The distances the reader sees: between one row's bottom and the next
// row's top, and between neighbouring photos of a row.
const renderedGaps = (page) =>
  page.evaluate(() => {
    const rows = [...document.querySelectorAll("#kva-grid .row")];
    const down = [];
    const across = [];
    rows.forEach((row, i) => {
      const tiles = [...row.children].map((t) => t.getBoundingClientRect());
      if (i > 0) down.push(tiles[0].top - rows[i - 1].children[0].getBoundingClientRect().bottom);
      for (let j = 1; j < tiles.length; j++) across.push(tiles[j].left - tiles[j - 1].right);
    });
    return { down, across };
  });

const photoList = (page) => page.evaluate(() => JSON.parse(document.getElementById("kva-photos").textContent));
const tileSources = async (page) => (await rowsOf(page)).flat().map((t) => t.src);
const lightboxState = (page) =>
  page.evaluate(() => ({
    open: !document.getElementById("kva-lb").hidden,
    count: document.getElementById("kva-lb-count").textContent,
    exif: document.getElementById("kva-lb-exif").textContent,
    src: document.getElementById("kva-lb-img").getAttribute("src"),
    overflow: document.body.style.overflow,
    zoomed: document.getElementById("kva-lb").classList.contains("zoomed"),
    zoomText: document.getElementById("kva-lb-zoom").textContent,
    zoomHidden: document.getElementById("kva-lb-zoom").hidden,
    prevHidden: document.getElementById("kva-lb-prev").hidden,
    navDisplay: getComputedStyle(document.getElementById("kva-lb-next")).display,
  }));

function assertJustified(rows, width, gap, target) {
  assert.ok(rows.length > 0);
  rows.forEach((row, i) => {
    const heights = new Set(row.map((t) => t.h));
    assert.equal(heights.size, 1, `row ${i} has one height`);
    // Sizes are written with two decimals.
    for (const t of row) assert.ok(Math.abs(t.w * 100 - Math.round(t.w * 100)) < 1e-6 && Math.abs(t.h * 100 - Math.round(t.h * 100)) < 1e-6, t.style);
    const used = row.reduce((s, t) => s + t.w, 0) + (row.length - 1) * gap;
    if (i < rows.length - 1) {
      assert.ok(Math.abs(used - width) < row.length * 0.01 + 0.01, `row ${i} fills ${used} of ${width}`);
      assert.ok(row[0].h <= target * 1.45 + 0.01);
    } else {
      assert.ok(used <= width + 0.05, `last row ${used} fits ${width}`);
    }
  });
}

describe("gallery pages in Chromium", () => {
  before(async () => {
    mkdirSync(artifacts, { recursive: true });
    site = await startSite("full");
    profile = mkdtempSync(path.join(tmpdir(), "tovani-chromium-"));
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      args: FLAGS,
      hasTouch: true,
    });
  });
  after(async () => {
    await context?.close();
    await site?.stop();
    if (profile) rmSync(profile, { recursive: true, force: true });
  });

  test("wide screen: justified rows with gap 12, a short last row at the target height", async () => {
    const page = await openPage("/g/paris/", 1280);
    await page.waitForSelector("#kva-grid .tile");
    const width = await page.evaluate(() => document.getElementById("kva-grid").clientWidth);
    const rows = await rowsOf(page);
    assertJustified(rows, width, 12, 280);
    assert.equal(rows.flat().length, 6);
    const gaps = await renderedGaps(page);
    for (const g of [...gaps.down, ...gaps.across]) assert.ok(Math.abs(g - 12) < 0.05, JSON.stringify(gaps));
    // 1.50 + 0.67 + 1.00 + 3.41 reaches the width; 1.33 + 1.43 does not.
    assert.deepEqual(rows.map((r) => r.length), [4, 2]);
    assert.equal(rows[1][0].h, 280);
    const css = await page.evaluate(() => ({
      rowGap: getComputedStyle(document.querySelector("#kva-grid .row")).columnGap,
      hero: getComputedStyle(document.querySelector(".hero")).flexDirection,
      sort: !!document.getElementById("kva-sort"),
      footer: document.querySelector(".site-footer").innerHTML,
    }));
    assert.equal(css.rowGap, "12px");
    assert.equal(css.hero, "row");
    assert.ok(css.sort);
    assert.equal(
      css.footer,
      '<span class="site-name">Studio Kite</span><span class="site-bio">Light &amp; shade</span>' +
        '<a class="site-link" href="mailto:hello@example.com" rel="noopener noreferrer">hello@example.com</a>'
    );
    await shot(page, "paris-1280");
    await page.close();
  });

  test("narrow screen: gap 8 and a target height from the width", async () => {
    const page = await openPage("/g/paris/", 600);
    await page.waitForSelector("#kva-grid .tile");
    const width = await page.evaluate(() => document.getElementById("kva-grid").clientWidth);
    const target = Math.max(130, Math.round(width * 0.46));
    const rows = await rowsOf(page);
    assertJustified(rows, width, 8, target);
    const gaps = await renderedGaps(page);
    for (const g of [...gaps.down, ...gaps.across]) assert.ok(Math.abs(g - 8) < 0.05, JSON.stringify(gaps));
    const last = rows[rows.length - 1];
    const lastUsed = last.reduce((s, t) => s + t.w, 0) + (last.length - 1) * 8;
    if (lastUsed < width - 1) assert.equal(last[0].h, target);
    const css = await page.evaluate(() => ({
      rowGap: getComputedStyle(document.querySelector("#kva-grid .row")).columnGap,
      hero: getComputedStyle(document.querySelector(".hero")).flexDirection,
    }));
    assert.equal(css.rowGap, "8px");
    assert.equal(css.hero, "column");
    await shot(page, "paris-600");
    // No previous/next buttons on a narrow screen: swipes and keys remain.
    await page.locator("#kva-grid .tile").first().click();
    assert.equal((await lightboxState(page)).navDisplay, "none");
    await shot(page, "lightbox-600");
    await page.close();
  });

  test("between the two breakpoints the rendered rows still fit the grid, as far apart down as across", async () => {
    // A 700 pixel window is wide for the style sheet but gives a grid below
    // 680 pixels, which the script lays out as narrow.
    const page = await openPage("/g/paris/", 700);
    await page.waitForSelector("#kva-grid .tile");
    const gaps = await renderedGaps(page);
    assert.ok(gaps.down.length > 0 && gaps.across.length > 0, JSON.stringify(gaps));
    for (const g of [...gaps.down, ...gaps.across]) assert.ok(Math.abs(g - 8) < 0.05, JSON.stringify(gaps));
    const fit = await page.evaluate(() => {
      const grid = document.getElementById("kva-grid").getBoundingClientRect();
      return [...document.querySelectorAll("#kva-grid .row")].map((row) => {
        const tiles = [...row.children].map((t) => t.getBoundingClientRect());
        return { right: tiles[tiles.length - 1].right, grid: grid.right };
      });
    });
    assert.ok(fit.length > 0);
    for (const row of fit) assert.ok(row.right <= row.grid + 0.5, `row ends at ${row.right}, grid at ${row.grid}`);
    await page.close();
  });

  test("a resize of 1 pixel keeps the layout, 2 pixels redo it", async () => {
    const page = await openPage("/g/paris/", 1000);
    await page.waitForSelector("#kva-grid .tile");
    // Every rebuild of the rows is noted with the width it was made for (what
    // its first, full row spans), however late it comes; every size the grid
    // takes is noted once the page's own observer has seen it (observers are
    // told in the order they were made).
    const before = await page.evaluate(() => {
      const grid = document.getElementById("kva-grid");
      const madeFor = () => {
        const row = grid.querySelector(".row");
        const tiles = [...row.children];
        const spans = tiles.reduce((sum, t) => sum + parseFloat(t.style.width), 0);
        return Math.round(spans + parseFloat(row.style.gap) * (tiles.length - 1));
      };
      window.firstTile = grid.querySelector(".tile");
      window.rebuiltFor = [];
      window.seenWidths = [];
      new MutationObserver(() => window.rebuiltFor.push(madeFor())).observe(grid, { childList: true });
      new ResizeObserver(() => window.seenWidths.push(grid.clientWidth)).observe(grid);
      return grid.clientWidth;
    });
    await page.setViewportSize({ width: 1001, height: 800 });
    await page.waitForFunction((w) => window.seenWidths.includes(w + 1), before);
    assert.equal(await page.evaluate(() => window.firstTile.isConnected), true);
    await page.setViewportSize({ width: 1003, height: 800 });
    // Rebuilds come in the order of the sizes they are made for: once the one
    // for the 2-pixel step is in, one for the 1-pixel step would be too.
    await page.waitForFunction((w) => window.rebuiltFor.includes(w + 3), before);
    assert.deepEqual(await page.evaluate(() => window.rebuiltFor), [before + 3]);
    await page.close();
  });

  test("sorting by capture time and back to the curated order", async () => {
    const page = await openPage("/g/paris/");
    await page.waitForSelector("#kva-grid .tile");
    const curated = (await photoList(page)).map((p) => p.src);
    const photos = await photoList(page);
    const byTime = (dir) =>
      photos
        .map((p, i) => ({ p, i }))
        .sort((a, b) => (a.p.takenAt === b.p.takenAt ? a.i - b.i : (a.p.takenAt < b.p.takenAt ? -1 : 1) * dir))
        .map((x) => x.p.src);
    assert.deepEqual(await tileSources(page), curated);
    await page.selectOption("#kva-sort", "newest");
    assert.deepEqual(await tileSources(page), byTime(-1));
    // A photo without capture time comes last in "newest", first in "oldest".
    const untimed = photos.find((p) => p.takenAt === "").src;
    assert.equal((await tileSources(page)).at(-1), untimed);
    await page.selectOption("#kva-sort", "oldest");
    assert.deepEqual(await tileSources(page), byTime(1));
    assert.equal((await tileSources(page))[0], untimed);
    await page.selectOption("#kva-sort", "curated");
    assert.deepEqual(await tileSources(page), curated);
    await page.close();
  });

  test("lightbox: open, keys, buttons, wrap-around and closing", async () => {
    const page = await openPage("/g/paris/");
    await page.waitForSelector("#kva-grid .tile");
    const photos = await photoList(page);
    const tiles = page.locator("#kva-grid .tile");
    await tiles.nth(1).click();
    let s = await lightboxState(page);
    assert.equal(s.open, true);
    assert.equal(s.count, "2 / 6");
    assert.equal(s.src, photos[1].src);
    assert.equal(s.exif, "1/60s");
    assert.equal(s.overflow, "hidden");
    await page.keyboard.press("ArrowRight");
    s = await lightboxState(page);
    assert.equal(s.count, "3 / 6");
    assert.equal(s.exif, "Sony <A7>");
    await page.click("#kva-lb-next");
    assert.equal((await lightboxState(page)).count, "4 / 6");
    await page.click("#kva-lb-prev");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowLeft");
    assert.equal((await lightboxState(page)).count, "1 / 6");
    assert.equal((await lightboxState(page)).exif, "Canon EOS R5 · 1/250s f/2.8 ISO 100");
    await page.keyboard.press("ArrowLeft");
    assert.equal((await lightboxState(page)).count, "6 / 6");
    await page.keyboard.press("ArrowRight");
    assert.equal((await lightboxState(page)).count, "1 / 6");
    await shot(page, "lightbox");
    await page.keyboard.press("Escape");
    s = await lightboxState(page);
    assert.equal(s.open, false);
    assert.equal(s.overflow, "");
    // Keys do nothing while the lightbox is closed.
    await page.keyboard.press("ArrowRight");
    assert.equal((await lightboxState(page)).count, "1 / 6");

    await tiles.nth(0).click();
    await page.click("#kva-lb-close");
    assert.equal((await lightboxState(page)).open, false);
    await tiles.nth(0).click();
    // The dark area around the photo closes it; the photo itself does not.
    await page.mouse.click(30, 100);
    assert.equal((await lightboxState(page)).open, false);
    await page.close();
  });

  test("1:1 zoom for photos shown smaller than their pixels only", async () => {
    const page = await openPage("/g/paris/");
    await page.waitForSelector("#kva-grid .tile");
    const photos = await photoList(page);
    // Larger than the stage both ways at 1280 x 800: it scrolls in both.
    const big = photos.findIndex((p) => p.w === 1600);
    const small = photos.findIndex((p) => p.w === 320);
    await page.locator("#kva-grid .tile").nth(big).click();
    await page.waitForFunction(() => document.getElementById("kva-lb-img").complete);
    let s = await lightboxState(page);
    assert.equal(s.zoomHidden, false);
    assert.equal(s.zoomText, "1:1");
    await page.click("#kva-lb-zoom");
    s = await lightboxState(page);
    assert.equal(s.zoomed, true);
    assert.equal(s.zoomText, "适应");
    assert.equal(s.navDisplay, "none");
    // The centring happens at the next animation frame; two frames later it
    // has certainly happened.
    const centred = await page.evaluate(async () => {
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      const stage = document.getElementById("kva-lb-stage");
      const img = document.getElementById("kva-lb-img").getBoundingClientRect();
      const box = stage.getBoundingClientRect();
      return {
        left: stage.scrollLeft,
        top: stage.scrollTop,
        spareX: stage.scrollWidth - stage.clientWidth,
        spareY: stage.scrollHeight - stage.clientHeight,
        offCentreX: img.left + img.width / 2 - (box.left + stage.clientLeft + stage.clientWidth / 2),
        offCentreY: img.top + img.height / 2 - (box.top + stage.clientTop + stage.clientHeight / 2),
        natural: [document.getElementById("kva-lb-img").naturalWidth, img.width],
      };
    });
    const what = JSON.stringify(centred);
    assert.ok(centred.spareX > 0 && centred.spareY > 0, what);
    // Half the spare room in each direction (a scroll offset may be rounded
    // to a whole pixel), which puts the photo's centre in the stage's.
    assert.ok(Math.abs(centred.left - centred.spareX / 2) <= 0.5, what);
    assert.ok(Math.abs(centred.top - centred.spareY / 2) <= 0.5, what);
    assert.ok(Math.abs(centred.offCentreX) <= 0.5 && Math.abs(centred.offCentreY) <= 0.5, what);
    assert.equal(centred.natural[0], centred.natural[1], "shown at its natural size");
    await shot(page, "lightbox-zoomed");
    await page.click("#kva-lb-img");
    s = await lightboxState(page);
    assert.equal(s.zoomed, false);
    assert.equal(s.zoomText, "1:1");

    await page.keyboard.press("Escape");
    await page.locator("#kva-grid .tile").nth(small).click();
    await page.waitForFunction(() => {
      const img = document.getElementById("kva-lb-img");
      return img.complete && !img.classList.contains("loading") && document.getElementById("kva-lb-zoom").hidden;
    });
    await page.click("#kva-lb-img");
    assert.equal((await lightboxState(page)).zoomed, false);
    // Opened again on the same photo: no new load happens, yet the button
    // must still know the photo is already at full size.
    await page.keyboard.press("Escape");
    await page.locator("#kva-grid .tile").nth(small).click();
    assert.equal((await lightboxState(page)).zoomHidden, true);
    await page.close();
  });

  test("swipes step through the photos unless zoomed", async () => {
    const page = await openPage("/g/paris/", 600);
    await page.waitForSelector("#kva-grid .tile");
    await page.locator("#kva-grid .tile").first().click();
    const swipe = (dx, dy, fingers = 1) =>
      page.evaluate(
        ([dx, dy, fingers]) => {
          const stage = document.getElementById("kva-lb-stage");
          const touch = (x, y, id) => new Touch({ identifier: id, target: stage, clientX: x, clientY: y });
          const start = Array.from({ length: fingers }, (_, i) => touch(200, 300, i));
          stage.dispatchEvent(new TouchEvent("touchstart", { touches: start, changedTouches: start, bubbles: true }));
          const end = [touch(200 + dx, 300 + dy, 0)];
          stage.dispatchEvent(
            new TouchEvent("touchend", { touches: start.slice(1), changedTouches: end, bubbles: true })
          );
        },
        [dx, dy, fingers]
      );
    await swipe(-60, 10);
    assert.equal((await lightboxState(page)).count, "2 / 6");
    await swipe(60, 0);
    assert.equal((await lightboxState(page)).count, "1 / 6");
    await swipe(60, 0);
    assert.equal((await lightboxState(page)).count, "6 / 6");
    // Too short, too steep, or two fingers: no step.
    await swipe(-44, 0);
    await swipe(-60, 55);
    await swipe(-60, 0, 2);
    assert.equal((await lightboxState(page)).count, "6 / 6");
    await page.close();
  });

  test("a gallery without photos shows its hero and footer only", async () => {
    const page = await openPage("/g/empty/");
    const state = await page.evaluate(() => ({
      rows: document.querySelectorAll("#kva-grid .row").length,
      sort: !!document.getElementById("kva-sort"),
      title: document.querySelector(".hero-title").textContent,
      footer: !!document.querySelector(".site-footer"),
    }));
    assert.deepEqual(state, { rows: 0, sort: false, title: "Empty", footer: true });
    await page.close();
  });

  test("passcode form: a failed request says so, and a second submit while one is on its way does nothing", async () => {
    const page = await openPage("/g/secret/");
    const state = () =>
      page.evaluate(() => ({
        err: document.getElementById("kva-gate-err").textContent,
        button: document.getElementById("kva-gate-btn").textContent,
        disabled: document.getElementById("kva-gate-btn").disabled,
        calls: window.authCalls,
      }));
    // Counts the form's requests as it makes them.
    await page.evaluate(() => {
      window.authCalls = 0;
      const real = window.fetch;
      window.fetch = (...args) => {
        window.authCalls += 1;
        return real(...args);
      };
    });

    await page.route("**/_auth", (route) => route.abort("internetdisconnected"));
    await page.fill("#kva-gate-pass", "open sesame");
    await page.click("#kva-gate-btn");
    await page.waitForFunction(() => document.getElementById("kva-gate-err").textContent !== "");
    assert.deepEqual(await state(), { err: "网络异常，请稍后重试", button: "进入画廊", disabled: false, calls: 1 });
    assert.equal(new URL(page.url()).pathname, "/g/secret/");
    await page.unroute("**/_auth");

    // The answer is held back until the test lets it go.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route("**/_auth", async (route) => {
      await held;
      await route.continue();
    });
    await page.fill("#kva-gate-pass", "not it");
    await page.click("#kva-gate-btn");
    await page.waitForFunction(() => document.getElementById("kva-gate-btn").disabled);
    assert.deepEqual(await state(), { err: "", button: "验证中…", disabled: true, calls: 2 });
    // Submitted again meanwhile, by script and by the form's own submit.
    await page.evaluate(() => {
      const form = document.getElementById("kva-gate-form");
      form.dispatchEvent(new Event("submit", { cancelable: true }));
      form.requestSubmit();
    });
    assert.equal((await state()).calls, 2);
    release();
    await page.waitForFunction(() => !document.getElementById("kva-gate-btn").disabled);
    assert.deepEqual(await state(), { err: "口令不正确", button: "进入画廊", disabled: false, calls: 2 });
    await shot(page, "gate-network-failure-then-wrong");
    await page.close();
  });

  test("wrong then right passcode, then navigation through the unlocked galleries", async () => {
    const page = await openPage("/g/secret/");
    await page.fill("#kva-gate-pass", "not it");
    await page.click("#kva-gate-btn");
    await page.waitForFunction(() => document.getElementById("kva-gate-err").textContent !== "");
    assert.equal(await page.textContent("#kva-gate-err"), "口令不正确");
    assert.equal(await page.textContent("#kva-gate-btn"), "进入画廊");
    assert.equal(await page.evaluate(() => document.getElementById("kva-gate-btn").disabled), false);
    await shot(page, "gate-wrong-passcode");

    await page.fill("#kva-gate-pass", "open sesame");
    await Promise.all([page.waitForNavigation(), page.click("#kva-gate-btn")]);
    await page.waitForSelector("#kva-grid .tile");
    assert.equal(await page.locator("#kva-grid .tile").count(), 2);
    // Listed without a URL: a Secure cookie is not listed for an http address.
    const cookies = await context.cookies();
    const unlock = cookies.find((c) => c.name === "kva_unlock");
    assert.ok(unlock, "the unlock cookie is kept");
    assert.equal(unlock.httpOnly, true);
    assert.equal(await page.evaluate(() => document.cookie), "");

    const pills = await page.$$eval(".topbar .nav-pill", (as) => as.map((a) => [a.textContent, a.className]));
    assert.deepEqual(pills.map((p) => p[0]).slice(0, 3), ["巴黎", "Secret", "Twin"]);
    assert.deepEqual(pills.find((p) => p[0] === "Secret")[1], "nav-pill active");
    await shot(page, "secret-unlocked");

    await Promise.all([page.waitForNavigation(), page.click(".topbar .nav-pill >> text=Twin")]);
    assert.equal(new URL(page.url()).pathname, "/g/twin/");
    assert.equal(await page.textContent(".nav-pill.active"), "Twin");
    await page.locator("#kva-grid .tile").first().click();
    const s = await lightboxState(page);
    assert.equal(s.count, "1 / 1");
    assert.equal(s.prevHidden, true);
    await page.keyboard.press("ArrowRight");
    assert.equal((await lightboxState(page)).count, "1 / 1");

    await Promise.all([page.waitForNavigation(), page.goto(site.origin + "/")]);
    assert.equal(new URL(page.url()).pathname, "/g/paris/");
    await page.close();
  });
});

describe("more private galleries than one unlock cookie holds, in Chromium", () => {
  before(async () => {
    site = await startSite("many-private");
    profile = mkdtempSync(path.join(tmpdir(), "tovani-chromium-"));
    context = await chromium.launchPersistentContext(profile, { executablePath: CHROMIUM, headless: true, args: FLAGS });
  });
  after(async () => {
    await context?.close();
    await site?.stop();
    if (profile) rmSync(profile, { recursive: true, force: true });
  });

  // A browser drops a cookie longer than 4,096 bytes, and with it the unlock
  // it was to carry: the passcode page would come back without a word.
  test("with sixty galleries unlocked, the right passcode of the next one still unlocks it", async () => {
    const page = await openPage("/g/g1/");
    for (let i = 1; i <= 60; i++) {
      const status = await page.evaluate(async (n) => {
        const res = await fetch("/_auth", {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ slug: "g" + n, passcode: "pass-" + n }),
        });
        return res.status;
      }, i);
      assert.equal(status, 200, `g${i}`);
    }
    const held = (await context.cookies()).find((c) => c.name === "kva_unlock");
    assert.ok(held, "the unlock cookie is kept");
    assert.ok(held.name.length + 1 + held.value.length < 4096, `${held.value.length} bytes`);

    await page.goto(site.origin + "/g/g61/");
    await page.fill("#kva-gate-pass", "pass-61");
    await Promise.all([page.waitForNavigation(), page.click("#kva-gate-btn")]);
    await page.waitForSelector("#kva-grid .tile", { timeout: 10000 });
    // The latest unlocks stay; the oldest gave way to them.
    await page.goto(site.origin + "/g/g60/");
    await page.waitForSelector("#kva-grid .tile", { timeout: 10000 });
    await page.goto(site.origin + "/g/g1/");
    await page.waitForSelector("#kva-gate-form", { timeout: 10000 });
    await page.close();
  });
});
