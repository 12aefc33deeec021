/*
 * Holds a live metrics page as string constants and hands them out apart (Parts) or joined into
 * one document (Html). The text is fixed when the program is built; the figures reach the page in
 * the browser, where the script fetches them as JSON, keeps a short history and draws it on
 * canvases. Markup, style and script depend on each other by name: the script finds elements by
 * class, data-panel and data-value and reads its colours from the custom properties the style
 * defines, so a rename must touch all of them. The field names it reads must likewise match those
 * Json() writes.
 */
#include "lib/monitor/monitor.h"

#include <string>

namespace monitor {
namespace {

// Everything inline: the page must work without any other request than its
// own polling (no CDN, no web font), so it also works behind basic auth.
// The style reaches nothing outside the .monitor element and the script
// looks for nothing outside it, so that a site can show the parts inside a
// page of its own.
constexpr std::string_view kStyle = R"css(.monitor {
  --monitor-card: #fff; --monitor-text: #1b2230; --monitor-muted: #5d6778; --monitor-grid: #e5e7eb;
  --monitor-c1: #2f6fde; --monitor-c2: #e07b39; --monitor-c3: #98a2b3; --monitor-ok: #16a34a; --monitor-bad: #b91c1c;
  display: grid; gap: 16px; min-width: 0;
}
@media (prefers-color-scheme: dark) {
  .monitor {
    --monitor-card: #1b1f26; --monitor-text: #e5e8ed; --monitor-muted: #a3acba; --monitor-grid: #2b313a;
    --monitor-c1: #6ea1ff; --monitor-c2: #f39a5b; --monitor-c3: #7b8594; --monitor-ok: #4ade80; --monitor-bad: #f87171;
  }
}
.monitor * { box-sizing: border-box; }
.monitor__status { margin: 0; font-size: 13px; display: flex; align-items: center; gap: 7px; }
.monitor__dot { width: 9px; height: 9px; border-radius: 50%; background: var(--monitor-c3); flex: none; }
.monitor__status.is-ok .monitor__dot { background: var(--monitor-ok); }
.monitor__status.is-bad .monitor__dot { background: var(--monitor-bad); }
.monitor__status.is-bad { color: var(--monitor-bad); }
.monitor__panels { display: grid; gap: 16px; grid-template-columns: minmax(0, 1fr); }
@media (min-width: 760px) { .monitor__panels { grid-template-columns: repeat(2, minmax(0, 1fr)); } }
.monitor__panel { background: var(--monitor-card); color: var(--monitor-text); border-radius: 12px;
  padding: 14px 16px 12px; min-width: 0;
  box-shadow: 0 1px 2px rgba(16, 24, 40, .06), 0 1px 10px rgba(16, 24, 40, .04); }
.monitor__title { margin: 0 0 8px; font-size: 13px; font-weight: 600; color: var(--monitor-muted);
  text-transform: uppercase; letter-spacing: .05em; }
.monitor__stats { display: flex; flex-wrap: wrap; gap: 4px 22px; }
.monitor__stat { display: flex; flex-direction: column; min-width: 0; }
.monitor__label { font-size: 13px; color: var(--monitor-muted); white-space: nowrap; }
.monitor__num { font-size: 24px; font-weight: 600; font-variant-numeric: tabular-nums; white-space: nowrap; }
.monitor__sw { display: inline-block; width: 10px; height: 10px; border-radius: 3px; margin-right: 6px; }
.monitor__sw--1 { background: var(--monitor-c1); }
.monitor__sw--2 { background: var(--monitor-c2); }
.monitor__sw--3 { background: var(--monitor-c3); }
.monitor canvas { display: block; width: 100%; height: 160px; margin-top: 10px; }
.monitor__note { margin: 0; font-size: 12px; }
@media (max-width: 480px) {
  .monitor, .monitor__panels { gap: 12px; }
  .monitor__panel { padding: 12px 12px 10px; }
  .monitor__num { font-size: 21px; }
  .monitor canvas { height: 140px; }
}
)css";

// Each data-panel must match a key of `panels` in the script and hold a canvas: drawAll runs
// before the first poll, and a missing canvas would throw there, so polling would not start. Each
// data-value is a key that show() fills in; a key without an element is skipped, and the dash
// stands until the first answer. The swatch numbers 1 to 3 match the --monitor-c1 to --monitor-c3
// of the chart lines. The note at the foot repeats the script's constants, 100 points 2.8 s apart,
// which is 280 s or nearly 5 minutes, so change them together.
constexpr std::string_view kContent = R"html(<div class="monitor">
<p class="monitor__status" role="status"><span class="monitor__dot"></span><span class="monitor__status-text">Загрузка…</span></p>
<div class="monitor__panels">
  <section class="monitor__panel" data-panel="cpu">
    <h2 class="monitor__title">Процессор</h2>
    <div class="monitor__stats">
      <div class="monitor__stat"><span class="monitor__label"><i class="monitor__sw monitor__sw--1"></i>процесс</span><span class="monitor__num" data-value="pidCpu">—</span></div>
      <div class="monitor__stat"><span class="monitor__label"><i class="monitor__sw monitor__sw--2"></i>система</span><span class="monitor__num" data-value="osCpu">—</span></div>
      <div class="monitor__stat"><span class="monitor__label">нагрузка за 1 мин</span><span class="monitor__num" data-value="load">—</span></div>
    </div>
    <canvas role="img" aria-label="График загрузки процессора"></canvas>
  </section>
  <section class="monitor__panel" data-panel="ram">
    <h2 class="monitor__title">Память</h2>
    <div class="monitor__stats">
      <div class="monitor__stat"><span class="monitor__label"><i class="monitor__sw monitor__sw--1"></i>процесс</span><span class="monitor__num" data-value="pidRam">—</span></div>
      <div class="monitor__stat"><span class="monitor__label"><i class="monitor__sw monitor__sw--2"></i>занято</span><span class="monitor__num" data-value="osRam">—</span></div>
      <div class="monitor__stat"><span class="monitor__label"><i class="monitor__sw monitor__sw--3"></i>всего</span><span class="monitor__num" data-value="totalRam">—</span></div>
    </div>
    <canvas role="img" aria-label="График использования памяти"></canvas>
  </section>
  <section class="monitor__panel" data-panel="rt">
    <h2 class="monitor__title">Время ответа</h2>
    <div class="monitor__stats">
      <div class="monitor__stat"><span class="monitor__label"><i class="monitor__sw monitor__sw--1"></i>последний</span><span class="monitor__num" data-value="rt">—</span></div>
      <div class="monitor__stat"><span class="monitor__label">среднее</span><span class="monitor__num" data-value="rtAvg">—</span></div>
      <div class="monitor__stat"><span class="monitor__label">максимум</span><span class="monitor__num" data-value="rtMax">—</span></div>
    </div>
    <canvas role="img" aria-label="График времени ответа"></canvas>
  </section>
  <section class="monitor__panel" data-panel="conns">
    <h2 class="monitor__title">Открытые соединения</h2>
    <div class="monitor__stats">
      <div class="monitor__stat"><span class="monitor__label"><i class="monitor__sw monitor__sw--1"></i>процесс</span><span class="monitor__num" data-value="pidConns">—</span></div>
      <div class="monitor__stat"><span class="monitor__label"><i class="monitor__sw monitor__sw--2"></i>система</span><span class="monitor__num" data-value="osConns">—</span></div>
    </div>
    <canvas role="img" aria-label="График числа TCP-соединений"></canvas>
  </section>
</div>
<p class="monitor__note">Обновление каждые 2,8 с; графики за последние ~5 минут.</p>
</div>
)html";

// The last then() of poll() schedules the next one after success and failure alike, so requests do
// not overlap: an answer after 300 ms is followed by a wait of 2500 ms, one after 4 s by none. A
// failed fetch changes only the status line; the figures and the history stay. Each axis starts
// from the panel's positive floor, since niceCeil takes a logarithm and cannot work with 0. For a
// peak of 37 it finds p = 10 and m = 3.7, takes n = 5 and returns a top of 50 with 5 steps, a grid
// line at every 10.
constexpr std::string_view kScript = R"js((function () {
  'use strict';
  var PERIOD = 2800, KEEP = 100;
  var one = new Intl.NumberFormat('ru-RU', { maximumFractionDigits: 1 });
  var two = new Intl.NumberFormat('ru-RU', { maximumFractionDigits: 2 });
  var whole = new Intl.NumberFormat('ru-RU', { maximumFractionDigits: 0 });
  var NBSP = '\u00a0';

  function percent(v) { return (v < 10 ? two : one).format(v) + NBSP + '%'; }
  // In the unit that suits `unitOf` (v itself by default), so that all
  // labels of one axis share a unit.
  function bytes(v, unitOf) {
    var units = ['Б', 'КБ', 'МБ', 'ГБ', 'ТБ'], i = 0, ref = unitOf || v;
    while (ref >= 1024 && i < units.length - 1) { v /= 1024; ref /= 1024; i++; }
    return (i && ref < 100 ? one : whole).format(v) + NBSP + units[i];
  }
  function millis(v) { return (v < 10 ? one : whole).format(v) + NBSP + 'мс'; }
  function count(v) { return whole.format(v); }

  // The axis top: the smallest 1, 2 or 5 times a power of ten that is at
  // least v, with a step count that gives round grid lines.
  function niceCeil(v) {
    var p = Math.pow(10, Math.floor(Math.log10(v))), m = v / p;
    var n = m <= 1 ? 1 : m <= 2 ? 2 : m <= 5 ? 5 : 10;
    return { max: n * p, steps: n === 2 ? 4 : 5 };
  }
  // The same in binary units, so the axis reads 512 МБ or 20 ГБ.
  function niceBytes(v) {
    var u = Math.pow(1024, Math.floor(Math.log(v) / Math.log(1024))), top = niceCeil(v / u);
    return { max: top.max * u, steps: top.steps };
  }

  // Everything the script touches lies inside the page's one .monitor
  // element, so a site may show it inside a page of its own.
  var root = document.querySelector('.monitor');
  if (!root) return;

  var history = {};
  function series(key) { return history[key] || (history[key] = []); }
  function push(key, v) {
    var h = series(key);
    h.push(v);
    if (h.length > KEEP) h.shift();
  }

  var panels = {
    cpu: { format: percent, floor: 1, scale: niceCeil,
      lines: [{ key: 'pidCpu', color: '--monitor-c1', fill: true }, { key: 'osCpu', color: '--monitor-c2' }] },
    ram: { format: bytes, floor: 1048576, scale: niceBytes,
      lines: [{ key: 'totalRam', color: '--monitor-c3', dash: true },
        { key: 'osRam', color: '--monitor-c2', fill: true }, { key: 'pidRam', color: '--monitor-c1', fill: true }] },
    rt: { format: millis, floor: 10, scale: niceCeil, lines: [{ key: 'rt', color: '--monitor-c1', fill: true }] },
    conns: { format: count, floor: 5, scale: niceCeil,
      lines: [{ key: 'pidConns', color: '--monitor-c1', fill: true }, { key: 'osConns', color: '--monitor-c2' }] }
  };
  Object.keys(panels).forEach(function (name) {
    panels[name].canvas = root.querySelector('[data-panel="' + name + '"] canvas');
  });

  function draw(p) {
    var c = p.canvas, ratio = window.devicePixelRatio || 1;
    var w = c.clientWidth, h = c.clientHeight;
    if (!w || !h) return;
    if (c.width !== Math.round(w * ratio) || c.height !== Math.round(h * ratio)) {
      c.width = Math.round(w * ratio);
      c.height = Math.round(h * ratio);
    }
    var g = c.getContext('2d'), css = getComputedStyle(root);
    function color(name) { return css.getPropertyValue(name).trim(); }
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, w, h);

    var top = p.floor;
    p.lines.forEach(function (l) { series(l.key).forEach(function (v) { if (v > top) top = v; }); });
    var axisTop = p.scale(top), max = axisTop.max, steps = axisTop.steps;

    g.font = '11px system-ui, -apple-system, "Segoe UI", Roboto, Arial, sans-serif';
    var labels = [], axis = 0, i;
    for (i = 0; i <= steps; i++) {
      labels.push(p.format(max * i / steps, max));
      axis = Math.max(axis, g.measureText(labels[i]).width);
    }
    var x0 = Math.ceil(axis) + 8, x1 = w - 2, y0 = 8, y1 = h - 8;
    g.lineWidth = 1;
    g.strokeStyle = color('--monitor-grid');
    g.fillStyle = color('--monitor-muted');
    g.textAlign = 'right';
    g.textBaseline = 'middle';
    for (i = 0; i <= steps; i++) {
      var y = Math.round(y1 - (y1 - y0) * i / steps) + 0.5;
      g.beginPath(); g.moveTo(x0, y); g.lineTo(x1, y); g.stroke();
      g.fillText(labels[i], x0 - 6, y);
    }

    var step = (x1 - x0) / (KEEP - 1);
    function yOf(v) { return y1 - (y1 - y0) * Math.min(v, max) / max; }
    p.lines.forEach(function (l) {
      var h = series(l.key);
      if (!h.length) return;
      var start = x1 - (h.length - 1) * step;
      g.beginPath();
      h.forEach(function (v, j) { var x = start + j * step; if (j) g.lineTo(x, yOf(v)); else g.moveTo(x, yOf(v)); });
      if (h.length === 1) g.lineTo(x1 + 0.01, yOf(h[0]));
      g.strokeStyle = color(l.color);
      g.lineWidth = 2;
      g.lineJoin = 'round';
      g.setLineDash(l.dash ? [5, 4] : []);
      g.stroke();
      g.setLineDash([]);
      if (l.fill) {
        g.lineTo(x1, y1); g.lineTo(start, y1); g.closePath();
        g.globalAlpha = 0.12; g.fillStyle = color(l.color); g.fill(); g.globalAlpha = 1;
      }
    });
    if (!series(p.lines[0].key).length) {
      g.fillStyle = color('--monitor-muted');
      g.textAlign = 'center';
      g.fillText('Ожидание данных…', (x0 + x1) / 2, (y0 + y1) / 2);
    }
  }
  function drawAll() { Object.keys(panels).forEach(function (n) { draw(panels[n]); }); }

  function show(key, text) {
    var el = root.querySelector('[data-value="' + key + '"]');
    if (el) el.textContent = text;
  }
  function status(ok, text) {
    root.querySelector('.monitor__status').className = 'monitor__status ' + (ok ? 'is-ok' : 'is-bad');
    root.querySelector('.monitor__status-text').textContent = text;
  }
  function num(v) { v = Number(v); return isFinite(v) ? v : 0; }

  function update(d, rt) {
    var pid = d.pid || {}, os = d.os || {};
    var figures = {
      pidCpu: num(pid.cpu), osCpu: num(os.cpu), pidRam: num(pid.ram), osRam: num(os.ram),
      totalRam: num(os.total_ram), pidConns: num(pid.conns), osConns: num(os.conns), rt: rt
    };
    Object.keys(figures).forEach(function (k) { push(k, figures[k]); });
    show('pidCpu', percent(figures.pidCpu));
    show('osCpu', percent(figures.osCpu));
    show('load', two.format(num(os.load_avg)));
    show('pidRam', bytes(figures.pidRam));
    show('osRam', bytes(figures.osRam));
    show('totalRam', bytes(figures.totalRam));
    show('pidConns', count(figures.pidConns));
    show('osConns', count(figures.osConns));
    var times = series('rt'), sum = 0, max = 0;
    times.forEach(function (v) { sum += v; if (v > max) max = v; });
    show('rt', millis(rt));
    show('rtAvg', millis(sum / times.length));
    show('rtMax', millis(max));
    drawAll();
  }

  // Fetches this page's own address as JSON; the browser adds the basic
  // credentials it already holds for this origin.
  function poll() {
    var started = performance.now();
    fetch(location.pathname + location.search, {
      headers: { 'Accept': 'application/json' }, credentials: 'same-origin', cache: 'no-store'
    }).then(function (r) {
      if (!r.ok) throw new Error('HTTP ' + r.status);
      return r.json();
    }).then(function (d) {
      update(d, performance.now() - started);
      status(true, 'Обновлено в ' + new Date().toLocaleTimeString('ru-RU'));
    }).catch(function (e) {
      status(false, 'Нет данных: ' + (e && e.message ? e.message : e));
    }).then(function () {
      setTimeout(poll, Math.max(0, PERIOD - (performance.now() - started)));
    });
  }

  window.addEventListener('resize', drawAll);
  if (window.matchMedia) {
    var dark = window.matchMedia('(prefers-color-scheme: dark)');
    if (dark.addEventListener) dark.addEventListener('change', drawAll);
  }
  drawAll();
  poll();
})();
)js";

// What the page of its own adds around the parts: the document, its
// heading and the page's background.
constexpr std::string_view kPageStart = R"html(<!DOCTYPE html>
<html lang="ru">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="robots" content="noindex">
<title>Метрики</title>
<style>
* { box-sizing: border-box; }
:root { color-scheme: light dark; }
body { margin: 0; background: #f3f4f6; color: #1b2230;
  font: 15px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif; }
@media (prefers-color-scheme: dark) { body { background: #111418; color: #e5e8ed; } }
main { max-width: 1200px; margin: 0 auto; padding: 20px 16px 24px; }
h1 { margin: 0 0 12px; font-size: 24px; font-weight: 650; letter-spacing: -.01em; }
@media (max-width: 480px) { main { padding: 14px 10px 16px; } h1 { font-size: 21px; } }
)html";

}  // namespace

// The views point at constants that live as long as the program, so a caller may keep them. The
// initializers must stay in the order PageParts declares its members. A site that embeds the parts
// has to place the script after the content, because it looks for .monitor as soon as it runs and
// quits when there is none. It also has to answer the embedding page's own address, query
// included, with the JSON when asked for it, since that is what the script fetches. Only the first
// .monitor element of a page comes to life.
PageParts Parts() { return {.content = kContent, .style = kStyle, .script = kScript}; }

// Joins the parts in the order a browser needs them: page head and style, heading, content, then
// script. The style element here holds the page's own rules before kStyle, and the script element
// a line break before kScript, so hashes taken over the views of Parts() fit neither element of
// this document; a policy for this page needs hashes of its own.
std::string_view Html() {
  // Built by the first call and kept for the rest of the program; later calls only return a view
  // of it. The language runs the initializer of a local static once even when several threads
  // arrive together: the others wait until it is done. Should it throw, for want of memory, the
  // next call tries again. The lambda is called on the spot so that the finished string can be
  // const, which lets concurrent readers share it without a lock.
  static const std::string page = [] {
    std::string out(kPageStart);
    // kPageStart ends inside a <style> element that is still open, so kStyle must follow it
    // directly and the closing tag comes only after both. The page's own rules cover what the
    // parts leave to their surroundings: the background, the width, the font and the text colour,
    // which the status line (unless it reports a failure) and the note inherit from body. The h1
    // added here stands above the h2 titles of the panels; the content has no heading of that rank
    // itself.
    out.append(kStyle).append("</style>\n</head>\n<body>\n<main>\n<h1>Метрики</h1>\n");
    // The script comes after the content because an inline script runs as soon as the browser has
    // parsed it. In the head it would find no .monitor element and return, and the page would keep
    // its dashes and the loading text. The constants go in unescaped, so kScript must not contain
    // "</script" nor kStyle "</style", not even in a string or a comment: the HTML parser would
    // end the element there.
    out.append(kContent)
        .append("</main>\n<script>\n")
        .append(kScript)
        .append("</script>\n</body>\n</html>\n");
    return out;
  }();
  // The std::string turns into a view without a copy. That is sound only because `page` is static;
  // a view of an ordinary local string would dangle once the function returned.
  return page;
}

}  // namespace monitor
