#include "lib/monitor/monitor.h"

namespace monitor {
namespace {

// Everything inline: the page must work without any other request than its
// own polling (no CDN, no web font), so it also works behind basic auth.
constexpr std::string_view kPage = R"html(<!DOCTYPE html>
<html lang="ru">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="robots" content="noindex">
<title>Метрики</title>
<style>
:root {
  color-scheme: light dark;
  --bg: #f3f4f6; --card: #fff; --text: #1b2230; --muted: #667085; --grid: #e5e7eb;
  --c1: #2f6fde; --c2: #e07b39; --c3: #98a2b3; --ok: #16a34a; --bad: #dc2626;
}
@media (prefers-color-scheme: dark) {
  :root {
    --bg: #111418; --card: #1b1f26; --text: #e5e8ed; --muted: #98a2b3; --grid: #2b313a;
    --c1: #6ea1ff; --c2: #f39a5b; --c3: #7b8594; --ok: #4ade80; --bad: #f87171;
  }
}
* { box-sizing: border-box; }
body {
  margin: 0; background: var(--bg); color: var(--text);
  font: 15px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif;
}
header { max-width: 1200px; margin: 0 auto; padding: 20px 16px 12px; display: flex; flex-wrap: wrap;
  align-items: baseline; justify-content: space-between; gap: 6px 16px; }
h1 { margin: 0; font-size: 24px; font-weight: 650; letter-spacing: -.01em; }
.status { font-size: 13px; color: var(--muted); display: flex; align-items: center; gap: 7px; }
.dot { width: 9px; height: 9px; border-radius: 50%; background: var(--c3); flex: none; }
.status.ok .dot { background: var(--ok); }
.status.bad .dot { background: var(--bad); }
.status.bad { color: var(--bad); }
main { max-width: 1200px; margin: 0 auto; padding: 0 16px 24px; display: grid; gap: 16px;
  grid-template-columns: minmax(0, 1fr); }
@media (min-width: 760px) { main { grid-template-columns: repeat(2, minmax(0, 1fr)); } }
.panel { background: var(--card); border-radius: 12px; padding: 14px 16px 12px; min-width: 0;
  box-shadow: 0 1px 2px rgba(16, 24, 40, .06), 0 1px 10px rgba(16, 24, 40, .04); }
h2 { margin: 0 0 8px; font-size: 13px; font-weight: 600; color: var(--muted);
  text-transform: uppercase; letter-spacing: .05em; }
.stats { display: flex; flex-wrap: wrap; gap: 4px 22px; }
.stat { display: flex; flex-direction: column; min-width: 0; }
.label { font-size: 13px; color: var(--muted); white-space: nowrap; }
.num { font-size: 24px; font-weight: 600; font-variant-numeric: tabular-nums; white-space: nowrap; }
.sw { display: inline-block; width: 10px; height: 10px; border-radius: 3px; margin-right: 6px; }
.s1 { background: var(--c1); } .s2 { background: var(--c2); } .s3 { background: var(--c3); }
canvas { display: block; width: 100%; height: 160px; margin-top: 10px; }
footer { max-width: 1200px; margin: 0 auto; padding: 0 16px 24px; font-size: 12px; color: var(--muted); }
@media (max-width: 480px) {
  header { padding-top: 14px; }
  h1 { font-size: 21px; }
  main { gap: 12px; padding: 0 10px 16px; }
  .panel { padding: 12px 12px 10px; }
  .num { font-size: 21px; }
  canvas { height: 140px; }
}
</style>
</head>
<body>
<header>
  <h1>Метрики</h1>
  <div class="status" id="status"><span class="dot"></span><span id="status-text">Загрузка…</span></div>
</header>
<main>
  <section class="panel" data-panel="cpu">
    <h2>Процессор</h2>
    <div class="stats">
      <div class="stat"><span class="label"><i class="sw s1"></i>процесс</span><span class="num" data-value="pidCpu">—</span></div>
      <div class="stat"><span class="label"><i class="sw s2"></i>система</span><span class="num" data-value="osCpu">—</span></div>
      <div class="stat"><span class="label">нагрузка за 1 мин</span><span class="num" data-value="load">—</span></div>
    </div>
    <canvas role="img" aria-label="График загрузки процессора"></canvas>
  </section>
  <section class="panel" data-panel="ram">
    <h2>Память</h2>
    <div class="stats">
      <div class="stat"><span class="label"><i class="sw s1"></i>процесс</span><span class="num" data-value="pidRam">—</span></div>
      <div class="stat"><span class="label"><i class="sw s2"></i>занято</span><span class="num" data-value="osRam">—</span></div>
      <div class="stat"><span class="label"><i class="sw s3"></i>всего</span><span class="num" data-value="totalRam">—</span></div>
    </div>
    <canvas role="img" aria-label="График использования памяти"></canvas>
  </section>
  <section class="panel" data-panel="rt">
    <h2>Время ответа</h2>
    <div class="stats">
      <div class="stat"><span class="label"><i class="sw s1"></i>последний</span><span class="num" data-value="rt">—</span></div>
      <div class="stat"><span class="label">среднее</span><span class="num" data-value="rtAvg">—</span></div>
      <div class="stat"><span class="label">максимум</span><span class="num" data-value="rtMax">—</span></div>
    </div>
    <canvas role="img" aria-label="График времени ответа"></canvas>
  </section>
  <section class="panel" data-panel="conns">
    <h2>Открытые соединения</h2>
    <div class="stats">
      <div class="stat"><span class="label"><i class="sw s1"></i>процесс</span><span class="num" data-value="pidConns">—</span></div>
      <div class="stat"><span class="label"><i class="sw s2"></i>система</span><span class="num" data-value="osConns">—</span></div>
    </div>
    <canvas role="img" aria-label="График числа TCP-соединений"></canvas>
  </section>
</main>
<footer>Обновление каждые 2,8 с; графики за последние ~5 минут.</footer>
<script>
(function () {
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

  var history = {};
  function series(key) { return history[key] || (history[key] = []); }
  function push(key, v) {
    var h = series(key);
    h.push(v);
    if (h.length > KEEP) h.shift();
  }

  var panels = {
    cpu: { format: percent, floor: 1, scale: niceCeil,
      lines: [{ key: 'pidCpu', color: '--c1', fill: true }, { key: 'osCpu', color: '--c2' }] },
    ram: { format: bytes, floor: 1048576, scale: niceBytes,
      lines: [{ key: 'totalRam', color: '--c3', dash: true }, { key: 'osRam', color: '--c2', fill: true },
        { key: 'pidRam', color: '--c1', fill: true }] },
    rt: { format: millis, floor: 10, scale: niceCeil, lines: [{ key: 'rt', color: '--c1', fill: true }] },
    conns: { format: count, floor: 5, scale: niceCeil,
      lines: [{ key: 'pidConns', color: '--c1', fill: true }, { key: 'osConns', color: '--c2' }] }
  };
  Object.keys(panels).forEach(function (name) {
    panels[name].canvas = document.querySelector('[data-panel="' + name + '"] canvas');
  });

  function draw(p) {
    var c = p.canvas, ratio = window.devicePixelRatio || 1;
    var w = c.clientWidth, h = c.clientHeight;
    if (!w || !h) return;
    if (c.width !== Math.round(w * ratio) || c.height !== Math.round(h * ratio)) {
      c.width = Math.round(w * ratio);
      c.height = Math.round(h * ratio);
    }
    var g = c.getContext('2d'), css = getComputedStyle(document.documentElement);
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
    g.strokeStyle = color('--grid');
    g.fillStyle = color('--muted');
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
      g.fillStyle = color('--muted');
      g.textAlign = 'center';
      g.fillText('Ожидание данных…', (x0 + x1) / 2, (y0 + y1) / 2);
    }
  }
  function drawAll() { Object.keys(panels).forEach(function (n) { draw(panels[n]); }); }

  function show(key, text) {
    var el = document.querySelector('[data-value="' + key + '"]');
    if (el) el.textContent = text;
  }
  function status(ok, text) {
    document.getElementById('status').className = 'status ' + (ok ? 'ok' : 'bad');
    document.getElementById('status-text').textContent = text;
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
</script>
</body>
</html>
)html";

}  // namespace

std::string_view Html() { return kPage; }

}  // namespace monitor
