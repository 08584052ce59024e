// Shows the state the program pushes over the live channel. Every message is
// the whole state; names and texts are set as text, never as markup.
"use strict";

const rows = document.getElementById("rows");
const link = document.getElementById("link");
const fastest = document.getElementById("fastest");
const empty = document.getElementById("empty");

function cell(text, className) {
  const td = document.createElement("td");
  td.textContent = text;
  if (className) td.className = className;
  return td;
}

function show(state) {
  link.textContent = state.link;
  link.classList.toggle("lost", state.linkLost === true);
  fastest.textContent = state.fastest
    ? "Schnellste Runde: " + state.fastest.time + " s von " + state.fastest.driver
    : "Schnellste Runde: –";
  const body = document.createDocumentFragment();
  for (const row of state.rows) {
    const tr = document.createElement("tr");
    tr.dataset.car = row.car;
    tr.append(
      cell(row.place + "."),
      cell(String(row.car)),
      cell(row.driver),
      cell(String(row.laps)),
      cell(row.last),
      cell(row.best || "–", row.fastest ? "best" : ""),
      cell(row.gap || "–")
    );
    body.append(tr);
  }
  rows.replaceChildren(body);
  empty.hidden = state.rows.length > 0;
  document.body.dataset.version = String(state.version);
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

// Two heartbeats and a half of silence: one may be late, not two.
setInterval(() => {
  // Opening counts too: a connection the program never answers stays
  // opening, and a new one gets the state at once.
  if (socket && silentFor() > 2.5 * heartbeat)
    reconnect();
}, 1000);

// A phone wakes up with its timers held back all the while: a page shown
// again after more than a heartbeat of silence does not wait for them.
document.addEventListener("visibilitychange", () => {
  if (document.visibilityState === "visible" && socket && silentFor() > 1.5 * heartbeat)
    reconnect();
});

connect();
