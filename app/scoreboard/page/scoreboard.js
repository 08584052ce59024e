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

function connect() {
  const scheme = location.protocol === "https:" ? "wss://" : "ws://";
  const socket = new WebSocket(scheme + location.host + "/live");
  socket.onopen = () => { retry = 500; };
  socket.onmessage = (event) => {
    try {
      show(JSON.parse(event.data));
    } catch (error) {
      console.error(error);
    }
  };
  socket.onclose = () => {
    link.textContent = "Keine Verbindung zum Zeitnehmer, versuche es wieder…";
    link.classList.add("lost");
    // The program may be restarting or the network away: try again, less
    // often the longer it lasts.
    setTimeout(connect, retry);
    retry = Math.min(retry * 2, 5000);
  };
}

connect();
