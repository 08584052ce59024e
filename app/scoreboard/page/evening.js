// The evening's programme on the board: the session's head line, the start
// lights, a jump start, the yellow flag, the grid, penalties in the rows,
// the last session's result and the evening's table. Every text comes
// finished in the state and is set as text, never as markup.
"use strict";

const sessionHead = document.getElementById("session-head");
const lights = document.getElementById("lights");
const lamps = Array.from(lights.querySelectorAll(".lamp"));
const flag = document.getElementById("flag");
const jumpStarts = document.getElementById("jump-starts");
const grid = document.getElementById("grid");
const gridTitle = document.getElementById("grid-title");
const gridCars = document.getElementById("grid-cars");
const lastSession = document.getElementById("last-session");
const lastSessionTitle = document.getElementById("last-session-title");
const lastSessionRows = document.getElementById("last-session-rows");
const evening = document.getElementById("evening");
const eveningTitle = document.getElementById("evening-title");
const eveningRows = document.getElementById("evening-rows");
const eveningBest = document.getElementById("evening-best");

// The lights stay on the screen, all dark, a moment after they went out:
// the room sees them go out together.
const LightsOutShown = 2000;
let lightsWereOn = false;
let lightsOutTimer = null;
let sessionClock = null; // {stem, remaining, since}

function clockText(ms) {
  const seconds = Math.ceil(Math.max(ms, 0) / 1000);
  const rest = seconds % 60;
  return Math.floor(seconds / 60) + (rest < 10 ? ":0" : ":") + rest;
}

function tickSessionClock() {
  if (!sessionClock) return;
  sessionHead.textContent = sessionClock.stem + "noch " +
    clockText(sessionClock.remaining - (performance.now() - sessionClock.since));
}
setInterval(tickSessionClock, 250);

function showLights(on) {
  if (lightsOutTimer) {
    clearTimeout(lightsOutTimer);
    lightsOutTimer = null;
  }
  if (typeof on === "number") {
    lamps.forEach((lamp, i) => lamp.classList.toggle("on", i < on));
    lights.dataset.on = String(on);
    lights.hidden = false;
    lightsWereOn = true;
    return;
  }
  if (lightsWereOn) {
    lamps.forEach((lamp) => lamp.classList.remove("on"));
    lights.dataset.on = "0";
    lights.hidden = false;
    lightsOutTimer = setTimeout(() => { lights.hidden = true; lightsOutTimer = null; },
                                LightsOutShown);
  } else {
    lights.hidden = true;
  }
  lightsWereOn = false;
}

function item(text) {
  const li = document.createElement("li");
  li.textContent = text;
  return li;
}

function cellOf(text) {
  const td = document.createElement("td");
  td.textContent = text;
  return td;
}

// The rows of the standings table: the session's classification when the
// evening has one, each with the car's latest lap from the car table.
function eveningTableRows(state) {
  const current = state.evening;
  if (!current || !Array.isArray(current.rows)) return state.rows;
  const latest = new Map(state.rows.map((row) => [row.car, row]));
  return current.rows.map((row) => {
    const live = latest.get(row.car);
    return { place: row.place, car: row.car, driver: row.driver, laps: row.laps,
             last: live ? live.last : "–", best: row.best, gap: row.gap,
             fastest: live ? live.fastest === true : false, penalties: row.penalties || [] };
  });
}

// The penalties under the driver's name, small, on a line of their own:
// beside it they would push a long name out of its row.
function markPenalties(shownRows) {
  const byCar = new Map(shownRows.map((row) => [String(row.car), row.penalties || []]));
  for (const tr of rows.children) {
    const given = byCar.get(tr.dataset.car) || [];
    if (given.length === 0) continue;
    const line = document.createElement("div");
    line.className = "penalties";
    for (const text of given) {
      const mark = document.createElement("span");
      mark.className = "penalty";
      mark.textContent = text;
      line.append(mark);
    }
    tr.children[2].append(line);
    tr.classList.add("penalised");
  }
}

function showEvening(state, shownRows) {
  const current = state.evening;
  document.body.classList.toggle("evening", !!current);
  sessionClock = null;
  raceLine.hidden = !!current;
  if (!current) {
    for (const element of [sessionHead, flag, jumpStarts, grid, lastSession, evening])
      element.hidden = true;
    showLights(undefined);
    delete document.body.dataset.session;
    document.body.classList.remove("between");
    return;
  }
  document.body.dataset.session = current.state;
  // The head line says where the session stands; the race keeps its winner.
  race.hidden = !(state.race && state.race.winner);
  lastRace.hidden = true;
  // Between sessions the results have the screen, not the cars' table.
  document.body.classList.toggle("between",
                                 current.state === "waiting" && !!(current.last || current.table));
  sessionHead.hidden = false;
  sessionHead.textContent = current.head;
  if (typeof current.remainingMs === "number") {
    sessionClock = { stem: current.headStem || "", remaining: current.remainingMs,
                     since: performance.now() };
    tickSessionClock();
  }
  showLights(current.lights);
  flag.textContent = current.flag || "";
  flag.hidden = !current.flag;
  const jumps = current.jumpStarts || [];
  jumpStarts.textContent = jumps.join(" · ");
  jumpStarts.hidden = jumps.length === 0;

  grid.hidden = !current.grid;
  if (current.grid) {
    gridTitle.textContent = current.grid.title;
    gridCars.replaceChildren(...current.grid.cars.map(
      (slot) => item(slot.position + ". " + slot.driver)));
  }

  lastSession.hidden = !current.last;
  if (current.last) {
    lastSessionTitle.textContent = current.last.title;
    lastSessionRows.replaceChildren(...current.last.rows.map((row) => item(
      row.place + ". " + row.driver + (row.penalties.length ? " (" + row.penalties.join(", ") + ")" : ""))));
  }

  evening.hidden = !current.table;
  if (current.table) {
    eveningTitle.textContent = current.table.title;
    eveningRows.replaceChildren(...current.table.rows.map((row) => {
      const tr = document.createElement("tr");
      const name = cellOf(row.driver);
      name.className = "name";
      name.title = row.driver;
      tr.append(cellOf(row.place + "."), name, cellOf(String(row.points)),
                cellOf(String(row.wins)), cellOf(row.best || "–"));
      return tr;
    }));
    eveningBest.textContent = current.table.best;
    eveningBest.hidden = !current.table.best;
  }
  markPenalties(shownRows);
}
