// Shows the state the program pushes over the live channel. Every message is
// the whole state; names and texts are set as text, never as markup.
"use strict";

const rows = document.getElementById("rows");
const link = document.getElementById("link");
const fastest = document.getElementById("fastest");
const empty = document.getElementById("empty");
const banner = document.getElementById("banner");

function cell(text, className) {
  const td = document.createElement("td");
  td.textContent = text;
  if (className) td.className = className;
  return td;
}

// The chart of lap times, drawn as the printed report draws it: one line per
// car in the car's colour (the same colours), the y axis following the
// ordinary laps, ticks at round steps, and no point on the frame.
const Colours = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                 "#9467bd", "#8c564b", "#e377c2", "#17becf"];
const Svg = "http://www.w3.org/2000/svg";
const chart = document.getElementById("chart");
const plot = document.getElementById("laps");

function colourOf(car) {
  return Colours[Math.min(Math.max(car, 1), 8) - 1];
}

// A step of 1, 2 or 5 times a power of ten that gives about `ticks` ticks.
function niceStep(span, ticks) {
  const raw = span / Math.max(1, ticks);
  const power = Math.pow(10, Math.floor(Math.log10(raw)));
  for (const factor of [1, 2, 5]) if (raw <= factor * power) return factor * power;
  return 10 * power;
}

function roundTicks(low, high, ticks, minStep) {
  const at = [];
  if (!(high > low)) return at;
  const step = Math.max(minStep || 0, niceStep(high - low, ticks));
  // Each tick a multiple of the step, not a sum of steps: no drift.
  for (let k = Math.ceil(low / step - 1e-9); k * step <= high + step * 1e-9; ++k) at.push(k * step);
  return at;
}

// The first lap shown is marked too unless a round number is close by.
function lapTicks(first, last, ticks) {
  const at = roundTicks(first, last, ticks, 1);
  const step = at.length > 1 ? at[1] - at[0] : 1;
  if (at.length === 0 || at[0] - first > step / 2) at.unshift(first);
  return at;
}

// The range follows the ordinary laps: a crash or a stop would squash every
// other lap into a line, so laps beyond three times the median sit on the
// edge, marked as off the scale, as do laps of 0 ms or less.
function lapScale(seconds) {
  let ordinary = seconds.filter((s) => s > 0);
  if (ordinary.length === 0) ordinary = seconds;
  const sorted = ordinary.slice().sort((a, b) => a - b);
  const typical = sorted[Math.floor(sorted.length / 2)];
  let low = sorted[0];
  let high = sorted[sorted.length - 1];
  if (typical > 0) high = Math.min(high, 3 * typical);
  if (high - low < 0.01) high = low + 1;
  const pad = (high - low) * 0.08;
  low = low >= 0 ? Math.max(0, low - pad) : low - pad;
  return { low, high: high + pad };
}

function svg(name, attributes, text) {
  const element = document.createElementNS(Svg, name);
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, String(value));
  if (text !== undefined) element.textContent = text;
  return element;
}

let charted = [];
let separator = ".";

function numberText(value) {
  return String(Math.round(value * 1000) / 1000).replace(".", separator);
}

// Each car's laps: [{lap, seconds}], the latest lap numbered as the car's
// lap count.
function seriesOf(state) {
  const lapTimes = state.lapTimes || {};
  return state.rows.map((row) => {
    const times = Array.isArray(lapTimes[row.car]) ? lapTimes[row.car] : [];
    const first = row.laps - times.length + 1;
    return { car: row.car, driver: row.driver,
             points: times.map((ms, i) => ({ lap: first + i, seconds: ms / 1000 })) };
  });
}

function drawChart() {
  const series = charted;
  const points = series.flatMap((s) => s.points);
  plot.replaceChildren();
  chart.hidden = points.length === 0;
  // One group per car in the standings, even before its first lap.
  const groups = series.map((s) => svg("g", { class: "series", "data-car": s.car }));
  plot.append(...groups);
  if (chart.hidden) return;
  const width = plot.clientWidth;
  const height = plot.clientHeight;
  if (width === 0 || height === 0) return;
  plot.setAttribute("viewBox", `0 0 ${width} ${height}`);
  const font = parseFloat(getComputedStyle(plot).fontSize) || 16;
  const frame = { left: 3.2 * font, top: 0.6 * font, right: width - 0.6 * font,
                  bottom: height - 2.4 * font };
  const radius = Math.max(2.5, font * 0.18);
  // Points keep clear of the frame: no point sits on an axis.
  const inset = 2 * radius + 4;
  const firstLap = Math.min(...points.map((p) => p.lap));
  const lastLap = Math.max(firstLap + 1, ...points.map((p) => p.lap));
  const scale = lapScale(points.map((p) => p.seconds));
  const x = (lap) => frame.left + inset +
    (lap - firstLap) / (lastLap - firstLap) * (frame.right - frame.left - 2 * inset);
  const y = (seconds) => frame.bottom - inset -
    (seconds - scale.low) / (scale.high - scale.low) * (frame.bottom - frame.top - 2 * inset);

  const axes = svg("g", { class: "axes" });
  for (const s of roundTicks(scale.low, scale.high, Math.max(2, Math.round(height / (3 * font))))) {
    axes.append(svg("line", { class: "grid", x1: frame.left, x2: frame.right, y1: y(s), y2: y(s) }));
    axes.append(svg("text", { x: frame.left - 0.4 * font, y: y(s), "text-anchor": "end",
                              "dominant-baseline": "middle" }, numberText(s)));
  }
  for (const lap of lapTicks(firstLap, lastLap, Math.max(2, Math.round(width / (4 * font))))) {
    axes.append(svg("line", { class: "grid", x1: x(lap), x2: x(lap), y1: frame.top, y2: frame.bottom }));
    axes.append(svg("text", { x: x(lap), y: frame.bottom + 1.1 * font, "text-anchor": "middle" },
                    String(lap)));
  }
  axes.append(svg("text", { x: (frame.left + frame.right) / 2, y: height - 0.2 * font,
                            "text-anchor": "middle" }, "Runde"));
  axes.append(svg("polyline", { class: "frame", points:
    `${frame.left},${frame.top} ${frame.left},${frame.bottom} ${frame.right},${frame.bottom}` }));
  plot.prepend(axes);

  series.forEach((s, n) => {
    const group = groups[n];
    const colour = colourOf(s.car);
    group.setAttribute("stroke", colour);
    group.setAttribute("fill", colour);
    const shown = s.points.map((p) => Math.min(Math.max(p.seconds, scale.low), scale.high));
    group.append(svg("polyline", { fill: "none", "stroke-width": Math.max(2, font * 0.12),
      points: s.points.map((p, i) => `${x(p.lap)},${y(shown[i])}`).join(" ") }));
    s.points.forEach((p, i) => {
      const cx = x(p.lap);
      const cy = y(shown[i]);
      if (shown[i] === p.seconds) {
        group.append(svg("circle", { class: "point", cx, cy, r: radius }));
      } else {
        // Off the scale: a triangle pointing the way it went.
        const dir = p.seconds > scale.high ? -1 : 1;
        group.append(svg("polygon", { class: "point", points:
          `${cx},${cy + 2.8 * radius * dir} ${cx - 2 * radius},${cy} ${cx + 2 * radius},${cy}` }));
      }
    });
  });
}

// Which colour is which car, kept beside the chart wherever it is scrolled.
function drawLegend() {
  const legend = document.getElementById("legend");
  legend.replaceChildren(...charted.filter((s) => s.points.length > 0).map((s) => {
    const item = document.createElement("li");
    item.style.setProperty("--car", colourOf(s.car));
    item.textContent = s.car + " " + s.driver;
    item.title = s.driver;
    return item;
  }));
}

function showChart(state) {
  if (typeof state.separator === "string") separator = state.separator;
  charted = seriesOf(state);
  drawLegend();
  drawChart();
}

// A board that stopped must look stopped from across the room: the reason
// across the whole width, gone as soon as the timing runs again.
function showBanner(text) {
  banner.textContent = text || "";
  banner.hidden = !text;
}

// A name that does not fit is cut on one line; its title keeps it whole.
// The name sits in a box of its own beside the race's mark of the row.
function nameCell(name) {
  const td = cell("", "name");
  const box = document.createElement("div");
  box.className = "name-box";
  const text = document.createElement("span");
  text.className = "driver";
  text.textContent = name;
  box.append(text);
  td.append(box);
  td.title = name;
  return td;
}

window.addEventListener("resize", drawChart);

function show(state) {
  link.textContent = state.link;
  link.classList.toggle("lost", state.linkLost === true);
  showBanner(state.banner);
  fastest.textContent = state.fastest
    ? "Schnellste Runde: " + state.fastest.time + " s von " + state.fastest.driver
    : "Schnellste Runde: –";
  const body = document.createDocumentFragment();
  // With an evening's programme the table is the session's classification.
  const shownRows = typeof eveningTableRows === "function" ? eveningTableRows(state) : state.rows;
  for (const row of shownRows) {
    const tr = document.createElement("tr");
    tr.dataset.car = row.car;
    // The car's colour in the chart, at the row's edge.
    tr.style.setProperty("--car", colourOf(row.car));
    tr.append(
      // A race's place only once it is final: 0 until then.
      cell(row.place > 0 ? row.place + "." : ""),
      cell(String(row.car)),
      nameCell(row.driver),
      cell(String(row.laps)),
      cell(row.last),
      cell(row.best || "–", row.fastest ? "best" : ""),
      cell(row.gap || "–")
    );
    body.append(tr);
  }
  rows.replaceChildren(body);
  empty.hidden = shownRows.length > 0;
  showRace(state);
  if (typeof showEvening === "function") showEvening(state, shownRows);
  showRecords(state.records);
  showChart(state);
  document.body.dataset.version = String(state.version);
}

// The race beside the table: its line, the winner, the finished cars marked
// in their rows, and the previous race's result after a reset.
const race = document.getElementById("race");
const raceLine = document.getElementById("race-line");
const winner = document.getElementById("winner");
const lastRace = document.getElementById("last-race");
const lastWinner = document.getElementById("last-winner");
const lastPlaces = document.getElementById("last-places");
let countdown = null; // a time race's time left: {remaining, since}

function minutesText(ms) {
  const seconds = Math.ceil(Math.max(ms, 0) / 1000);
  const rest = seconds % 60;
  return Math.floor(seconds / 60) + (rest < 10 ? ":0" : ":") + rest;
}

function tickCountdown() {
  if (!countdown) return;
  raceLine.textContent = "noch " + minutesText(countdown.remaining - (performance.now() - countdown.since));
}
setInterval(tickCountdown, 250);

function markRows(places) {
  const marked = new Map(places.map((p) => [String(p.car), p]));
  for (const tr of rows.children) {
    const place = marked.get(tr.dataset.car);
    if (!place) continue;
    const mark = document.createElement("span");
    if (place.finished) {
      // Drawn, not a character: a browser without an emoji font shows an
      // empty box for the chequered flag.
      mark.className = "flag";
      mark.setAttribute("role", "img");
      mark.setAttribute("aria-label", "im Ziel");
    } else {
      mark.className = "out";
      mark.textContent = "nicht im Ziel";
    }
    tr.classList.add(place.finished ? "finished" : "unfinished");
    // Beside the name, outside its cut: a long name gives way, the mark never.
    const box = tr.children[2].firstElementChild;
    if (place.finished) box.prepend(mark);
    else box.append(mark);
  }
}

function showRace(state) {
  const current = state.race;
  race.hidden = !current || !current.line;
  lastRace.hidden = !(current && current.last);
  countdown = null;
  if (!current) return;
  raceLine.textContent = current.line;
  if (typeof current.remainingMs === "number") {
    countdown = { remaining: current.remainingMs, since: performance.now() };
    tickCountdown();
  }
  winner.hidden = !current.winner;
  winner.textContent = current.winner ? "Sieger: " + current.winner : "";
  winner.title = current.winner || "";
  markRows(current.places || []);
  if (current.last) {
    lastWinner.textContent = "Sieger: " + current.last.winner;
    const items = document.createDocumentFragment();
    for (const place of current.last.places) {
      const li = document.createElement("li");
      li.textContent = place.place + ". " + place.driver + (place.finished ? "" : " (nicht im Ziel)");
      items.append(li);
    }
    lastPlaces.replaceChildren(items);
  }
}

// The records across evenings: the track's top ten between sessions, and
// a lap's record news under the fastest lap for a while, or until the next.
const records = document.getElementById("records");
const recordsTop = document.getElementById("records-top");
const recordNews = document.getElementById("record-news");
const recordNewsShownFor = 10000;
let recordNewsId = null;
let recordNewsTimer = null;

function showRecords(held) {
  const top = (held && held.top) || [];
  records.hidden = top.length === 0;
  const items = document.createDocumentFragment();
  for (const mark of top) {
    const li = document.createElement("li");
    for (const [name, text] of [["driver", mark.driver], ["lap", mark.lap + " s"], ["date", mark.date]]) {
      const span = document.createElement("span");
      span.className = name;
      span.textContent = text;
      li.append(span);
    }
    items.append(li);
  }
  recordsTop.replaceChildren(items);
  const news = held && held.news;
  if (!news) {
    recordNews.hidden = true;
    recordNewsId = null;
    return;
  }
  if (news.id === recordNewsId) return; // shown already, its time runs
  recordNewsId = news.id;
  recordNews.textContent = news.driver + ": " + news.text;
  recordNews.hidden = false;
  clearTimeout(recordNewsTimer);
  recordNewsTimer = setTimeout(() => { recordNews.hidden = true; }, recordNewsShownFor);
}

let retry = 500;
let socket = null;
// The program sends a heartbeat this often (it says so in each one); until
// the first, its default.
let heartbeat = 15000;
let lastMessage = Date.now();

// The watchdog needs a message now and then: a socket whose far end has
// gone (a phone that slept, a network that vanished) may stay open here
// without ever closing by itself.
function silentFor() {
  return Date.now() - lastMessage;
}

function connect() {
  const scheme = location.protocol === "https:" ? "wss://" : "ws://";
  const current = new WebSocket(scheme + location.host + "/live");
  socket = current;
  lastMessage = Date.now();
  current.onopen = () => { retry = 500; };
  current.onmessage = (event) => {
    lastMessage = Date.now();
    try {
      const message = JSON.parse(event.data);
      if ("heartbeat" in message) {
        if (message.heartbeat > 0) heartbeat = message.heartbeat;
      } else {
        show(message);
      }
    } catch (error) {
      console.error(error);
    }
  };
  current.onclose = () => {
    if (socket !== current) return;
    socket = null;
    link.textContent = "Keine Verbindung zum Zeitnehmer, versuche es wieder…";
    link.classList.add("lost");
    // The program may be restarting or the network away: try again, less
    // often the longer it lasts.
    setTimeout(connect, retry);
    retry = Math.min(retry * 2, 5000);
  };
}

// Leaves a socket that went silent without waiting for its close, which
// may never come, and starts over at once: the new one shows the current
// state as soon as it is open.
function reconnect() {
  const stale = socket;
  socket = null;
  if (stale) {
    stale.onmessage = null;
    stale.close();
  }
  link.textContent = "Keine Verbindung zum Zeitnehmer, versuche es wieder…";
  link.classList.add("lost");
  connect();
}

// Two heartbeats and a half of silence: one may be late, not two. A page
// nobody sees waits until it is shown again.
setInterval(() => {
  // Opening counts too: a connection the program never answers stays
  // opening, and a new one gets the state at once.
  if (socket && !document.hidden && silentFor() > 2.5 * heartbeat)
    reconnect();
}, 1000);

// A phone wakes up with its timers held back all the while: a page shown
// again after more than a heartbeat of silence does not wait for them.
document.addEventListener("visibilitychange", () => {
  if (document.visibilityState === "visible" && socket && silentFor() > 1.5 * heartbeat)
    reconnect();
});

connect();
