// Gallery page script: justified rows, sorting and the lightbox. The page
// embeds its photo list as JSON; nothing is stored in the browser.
(function () {
  "use strict";

  function start() {
    var dataEl = document.getElementById("kva-photos");
    var grid = document.getElementById("kva-grid");
    var sortEl = document.getElementById("kva-sort");
    if (!dataEl || !grid) return;

    var curated;
    try {
      curated = JSON.parse(dataEl.textContent || "[]");
    } catch (e) {
      curated = [];
    }
    if (!Array.isArray(curated)) curated = [];
    var current = curated.slice();
    var lastWidth = 0;
    var index = 0;
    var zoomed = false;
    var touchStart = null;

    var lb = document.getElementById("kva-lb");
    var stage = document.getElementById("kva-lb-stage");
    var img = document.getElementById("kva-lb-img");
    var zoomBtn = document.getElementById("kva-lb-zoom");
    var closeBtn = document.getElementById("kva-lb-close");
    var prevBtn = document.getElementById("kva-lb-prev");
    var nextBtn = document.getElementById("kva-lb-next");
    var exifEl = document.getElementById("kva-lb-exif");
    var countEl = document.getElementById("kva-lb-count");

    // Sorting compares the capture-time texts as plain strings; their fixed
    // zero-padded layout makes that chronological. Array.prototype.sort is
    // stable, so equal times keep their curated order.
    function takenAt(p) {
      return p && typeof p.takenAt === "string" ? p.takenAt : "";
    }

    function applySort(mode) {
      if (mode === "newest" || mode === "oldest") {
        var sign = mode === "newest" ? -1 : 1;
        current = curated.slice().sort(function (a, b) {
          var ta = takenAt(a);
          var tb = takenAt(b);
          if (ta === tb) return 0;
          return ta < tb ? -sign : sign;
        });
      } else {
        current = curated.slice();
      }
    }

    function aspectOf(p) {
      var w = Number(p && p.w) || 3;
      var h = Number(p && p.h) || 2;
      var r = w / h;
      if (!(r >= 0.25)) r = 0.25;
      if (r > 4) r = 4;
      return r;
    }

    function buildRows(list, width, target, gap) {
      var rows = [];
      if (!list.length || width <= 0) return rows;
      var open = [];
      var sum = 0;
      for (var i = 0; i < list.length; i++) {
        var a = aspectOf(list[i]);
        open.push({ index: i, aspect: a });
        sum += a;
        if (sum * target + (open.length - 1) * gap >= width) {
          var avail = Math.max(40, width - (open.length - 1) * gap);
          var height = Math.min(target * 1.45, avail / sum);
          rows.push({ items: open, height: height });
          open = [];
          sum = 0;
        }
      }
      if (open.length) {
        var availLast = Math.max(40, width - (open.length - 1) * gap);
        var heightLast = sum * target > availLast ? availLast / sum : target;
        rows.push({ items: open, height: heightLast });
      }
      return rows;
    }

    function layout(force) {
      var w = grid.clientWidth;
      if (!w) return;
      if (!force && Math.abs(w - lastWidth) < 2) return;
      lastWidth = w;
      var narrow = w < 680;
      var gap = narrow ? 8 : 12;
      var target = narrow ? Math.max(130, Math.round(w * 0.46)) : 280;
      var rows = buildRows(current, w, target, gap);
      // The style sheet switches its gaps by the window's width, the rows are
      // computed by the grid's; between the two breakpoints they disagree. The
      // gap the rows were computed with is set on both the grid (between
      // rows) and each row (between photos), so a full row fits the grid and
      // photos are as far apart down as across.
      grid.style.rowGap = gap + "px";
      var frag = document.createDocumentFragment();
      rows.forEach(function (row) {
        var rowEl = document.createElement("div");
        rowEl.className = "row";
        rowEl.style.gap = gap + "px";
        row.items.forEach(function (item) {
          var photo = current[item.index];
          var tile = document.createElement("div");
          tile.className = "tile";
          tile.style.width = (item.aspect * row.height).toFixed(2) + "px";
          tile.style.height = row.height.toFixed(2) + "px";
          var im = document.createElement("img");
          im.src = photo.src;
          im.loading = "lazy";
          im.decoding = "async";
          im.alt = "";
          tile.appendChild(im);
          tile.addEventListener("click", function () {
            openAt(item.index);
          });
          rowEl.appendChild(tile);
        });
        frag.appendChild(rowEl);
      });
      grid.textContent = "";
      grid.appendChild(frag);
    }

    function openAt(i) {
      if (!lb || !current.length) return;
      index = Math.min(Math.max(0, i), current.length - 1);
      zoomed = false;
      update();
      lb.hidden = false;
      document.body.style.overflow = "hidden";
      // The image has a displayed size only now; when it shows the photo it
      // already held, no load event follows to judge the 1:1 button.
      applyZoom();
    }

    function close() {
      if (!lb) return;
      lb.hidden = true;
      document.body.style.overflow = "";
    }

    function step(delta) {
      if (current.length <= 1) return;
      index = (index + delta + current.length) % current.length;
      zoomed = false;
      update();
    }

    function preload(src) {
      var im = new Image();
      im.src = src;
    }

    function update() {
      var photo = current[index];
      if (img.getAttribute("src") !== photo.src) {
        img.classList.add("loading");
        img.src = photo.src;
      }
      exifEl.textContent = [photo.camera, photo.exif]
        .filter(function (t) {
          return !!t;
        })
        .join(" · ");
      countEl.textContent = index + 1 + " / " + current.length;
      var single = current.length <= 1;
      prevBtn.hidden = single;
      nextBtn.hidden = single;
      applyZoom();
      if (!single) {
        var next = (index + 1) % current.length;
        var prev = (index - 1 + current.length) % current.length;
        preload(current[next].src);
        if (prev !== next) preload(current[prev].src);
      }
    }

    // The 1:1 button only makes sense when the photo is shown smaller than
    // its pixels; allow 2 pixels of rounding before calling it full size.
    function applyZoom() {
      lb.classList.toggle("zoomed", zoomed);
      stage.classList.toggle("zoomed", zoomed);
      zoomBtn.classList.toggle("active", zoomed);
      zoomBtn.textContent = zoomed ? "适应" : "1:1";
      if (zoomed) {
        zoomBtn.hidden = false;
        return;
      }
      var rect = img.getBoundingClientRect();
      var nw = img.naturalWidth;
      var nh = img.naturalHeight;
      zoomBtn.hidden = nw > 0 && rect.width > 0 && nw <= rect.width + 2 && nh <= rect.height + 2;
    }

    function toggleZoom() {
      zoomed = !zoomed;
      applyZoom();
      if (zoomed) {
        requestAnimationFrame(function () {
          stage.scrollLeft = Math.max(0, (stage.scrollWidth - stage.clientWidth) / 2);
          stage.scrollTop = Math.max(0, (stage.scrollHeight - stage.clientHeight) / 2);
        });
      }
    }

    if (lb && stage && img && zoomBtn && closeBtn && prevBtn && nextBtn && exifEl && countEl) {
      img.addEventListener("load", function () {
        img.classList.remove("loading");
        applyZoom();
      });
      img.addEventListener("error", function () {
        img.classList.remove("loading");
      });
      img.addEventListener("click", function (e) {
        e.stopPropagation();
        if (!zoomed && zoomBtn.hidden) return;
        toggleZoom();
      });
      zoomBtn.addEventListener("click", function (e) {
        e.stopPropagation();
        toggleZoom();
      });
      closeBtn.addEventListener("click", close);
      prevBtn.addEventListener("click", function (e) {
        e.stopPropagation();
        step(-1);
      });
      nextBtn.addEventListener("click", function (e) {
        e.stopPropagation();
        step(1);
      });
      lb.addEventListener("click", function (e) {
        if (e.target === lb || e.target === stage) close();
      });
      stage.addEventListener(
        "touchstart",
        function (e) {
          touchStart = e.touches.length === 1 ? { x: e.touches[0].clientX, y: e.touches[0].clientY } : null;
        },
        { passive: true }
      );
      stage.addEventListener(
        "touchend",
        function (e) {
          var from = touchStart;
          touchStart = null;
          if (!from || zoomed || current.length <= 1) return;
          if (e.touches.length !== 0 || e.changedTouches.length !== 1) return;
          var dx = e.changedTouches[0].clientX - from.x;
          var dy = e.changedTouches[0].clientY - from.y;
          if (Math.abs(dx) > 44 && Math.abs(dx) > 1.2 * Math.abs(dy)) step(dx < 0 ? 1 : -1);
        },
        { passive: true }
      );
      document.addEventListener("keydown", function (e) {
        if (lb.hidden) return;
        if (e.key === "Escape") close();
        else if (e.key === "ArrowLeft") step(-1);
        else if (e.key === "ArrowRight") step(1);
      });
    } else {
      lb = null;
    }

    if (sortEl) {
      sortEl.addEventListener("change", function () {
        applySort(sortEl.value);
        lastWidth = 0;
        layout(true);
      });
    }

    if (typeof ResizeObserver === "function") {
      new ResizeObserver(function () {
        layout(false);
      }).observe(grid);
    } else {
      window.addEventListener("resize", function () {
        layout(false);
      });
    }
    layout(true);
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();
