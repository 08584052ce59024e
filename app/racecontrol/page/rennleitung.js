// The race director's page: pairs with the code from the window's status
// log, then sends each press as one POST and shows what the program said.
// The session's token lives only in this page's memory; a reload asks for
// it again with the session's cookie. Names and reasons are set as text,
// never as markup.
"use strict";

const Api = "/rennleitung/api/";
const Cars = [1, 2, 3, 4, 5, 6, 7, 8];
const $ = (id) => document.getElementById(id);

let token = null;
let evening = null;
let programmeEdited = false;
let polling = null;

function show(element, text, refused) {
  element.textContent = text;
  element.classList.toggle("refused", Boolean(refused));
}

async function send(name, body, method) {
  const init = {
    method: method || "POST",
    credentials: "same-origin",
    cache: "no-store",
    headers: { "X-Rennleitung-Token": token || "" },
  };
  if (init.method === "POST") {
    init.headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body || {});
  }
  let response;
  try {
    response = await fetch(Api + name, init);
  } catch (error) {
    return { status: 0, answer: { ok: false, reason: "keine Verbindung zu Ovalis" } };
  }
  let answer = {};
  try {
    answer = await response.json();
  } catch (error) {
    answer = { ok: false, reason: "unerwartete Antwort" };
  }
  return { status: response.status, answer };
}

function paired(newToken) {
  token = newToken;
  $("pairing").hidden = true;
  $("desk").hidden = false;
  if (!polling) polling = setInterval(refresh, 1000);
  refresh();
}

function unpaired(why) {
  token = null;
  evening = null;
  if (polling) clearInterval(polling);
  polling = null;
  $("desk").hidden = true;
  $("pairing").hidden = false;
  show($("pair-result"), why || "", Boolean(why));
}

// A press: the program's answer replaces the last one shown.
async function act(name, body, done) {
  const { status, answer } = await send(name, body);
  if (status === 401) {
    unpaired("Bitte neu koppeln.");
    return;
  }
  if (answer.ok) show($("result"), done, false);
  else show($("result"), `${done}: abgelehnt – ${answer.reason || "Fehler " + status}`, true);
  if (answer.evening) render(answer.evening);
}

async function refresh() {
  if (!token || document.hidden) return;
  const { status, answer } = await send("state", null, "GET");
  if (status === 401) unpaired("Bitte neu koppeln.");
  else if (status === 200) render(answer);
}

function carLabel(car, names) {
  const name = names ? names[car - 1] : "";
  return name ? `Auto ${car} – ${name}` : `Auto ${car}`;
}

const SessionNames = { training: "Training", qualifying: "Qualifying", race: "Rennen" };

function sessionText(session) {
  const count = (n, one, many) => `${n} ${n === 1 ? one : many}`;
  if (session.kind === "training" && !session.minutes) return "Training";
  const length = session.laps > 0 ? count(session.laps, "Runde", "Runden")
                                  : count(session.minutes, "Minute", "Minuten");
  return `${SessionNames[session.kind]} ${length}`;
}

const PenaltyNames = { plus5: "+5 s", plus10: "+10 s", lap: "eine Runde Abzug" };

function render(state) {
  evening = state;
  $("line").textContent = state.line || "";
  $("yellow-banner").hidden = !state.yellow;
  $("yellow").setAttribute("aria-pressed", String(Boolean(state.yellow)));
  const car = $("car");
  const chosen = car.value || "1";
  car.replaceChildren(...Cars.map((n) => {
    const option = document.createElement("option");
    option.value = String(n);
    option.textContent = carLabel(n, state.names);
    return option;
  }));
  car.value = chosen;
  for (const n of Cars) {
    const input = $(`name-${n}`);
    if (document.activeElement !== input && !input.dataset.edited) input.value = state.names[n - 1] || "";
  }
  $("penalties").replaceChildren(...(state.penalties || []).map((p) => {
    const li = document.createElement("li");
    li.textContent = `Auto ${p.car}: ${PenaltyNames[p.kind] || p.kind}` + (p.reason ? ` (${p.reason})` : "");
    return li;
  }));
  if (!programmeEdited) renderProgramme(state.programme || [], state.current);
}

function unitOf(session) {
  if (session.laps > 0) return "laps";
  return session.minutes > 0 ? "minutes" : "open";
}

function option(value, text) {
  const element = document.createElement("option");
  element.value = value;
  element.textContent = text;
  return element;
}

function sessionRow(session, current) {
  const li = document.createElement("li");
  if (current) li.className = "current";
  const kind = document.createElement("select");
  kind.className = "kind";
  kind.setAttribute("aria-label", "Art");
  kind.append(option("training", "Training"), option("qualifying", "Qualifying"), option("race", "Rennen"));
  kind.value = session.kind;
  const amount = document.createElement("input");
  amount.className = "amount";
  amount.type = "number";
  amount.min = "1";
  amount.inputMode = "numeric";
  amount.setAttribute("aria-label", "Länge");
  amount.value = String(session.laps || session.minutes || "");
  const unit = document.createElement("select");
  unit.className = "unit";
  unit.setAttribute("aria-label", "Einheit");
  unit.append(option("minutes", "Minuten"), option("laps", "Runden"), option("open", "offen"));
  unit.value = unitOf(session);
  const remove = document.createElement("button");
  remove.type = "button";
  remove.className = "small";
  remove.textContent = "✕";
  remove.setAttribute("aria-label", "Lauf entfernen");
  remove.addEventListener("click", () => { li.remove(); programmeEdited = true; });
  for (const field of [kind, amount, unit]) field.addEventListener("input", () => { programmeEdited = true; });
  li.append(kind, amount, unit, remove);
  return li;
}

function renderProgramme(sessions, current) {
  $("programme").replaceChildren(...sessions.map((s, i) => sessionRow(s, i === current)));
}

function programmeOfRows() {
  return Array.from($("programme").children).map((li) => {
    const kind = li.querySelector(".kind").value;
    const unit = li.querySelector(".unit").value;
    const amount = Number(li.querySelector(".amount").value) || 0;
    if (unit === "open") return { kind, minutes: 0, laps: 0 };
    return unit === "laps" ? { kind, minutes: 0, laps: amount } : { kind, minutes: amount, laps: 0 };
  });
}

function buildDrivers() {
  $("drivers").replaceChildren(...Cars.map((n) => {
    const row = document.createElement("div");
    row.className = "driver";
    const label = document.createElement("label");
    label.htmlFor = `name-${n}`;
    label.textContent = `Auto ${n}`;
    const input = document.createElement("input");
    input.id = `name-${n}`;
    input.maxLength = 64;
    input.autocomplete = "off";
    input.addEventListener("input", () => { input.dataset.edited = "1"; });
    input.addEventListener("change", async () => {
      await act("driver", { car: n, name: input.value }, `Name Auto ${n}`);
      delete input.dataset.edited;
    });
    row.append(label, input);
    return row;
  }));
}

function wire() {
  buildDrivers();
  $("pairing").addEventListener("submit", async (event) => {
    event.preventDefault();
    const { status, answer } = await send("pair", { code: $("code").value.trim() });
    $("code").value = "";
    if (status === 200 && answer.token) {
      show($("pair-result"), "", false);
      paired(answer.token);
    } else {
      show($("pair-result"), answer.reason || `Fehler ${status}`, true);
    }
  });
  $("start").addEventListener("click", () => act("start", {}, "Start"));
  $("abort").addEventListener("click", () => act("abort", {}, "Abbrechen"));
  $("next").addEventListener("click", () => act("next", {}, "Nächster Lauf"));
  $("yellow").addEventListener("click", () => {
    const on = !(evening && evening.yellow);
    act("yellow", { on }, on ? "Gelbe Flagge" : "Strecke frei");
  });
  $("penalty").addEventListener("click", () => {
    const car = Number($("car").value);
    act("penalty", { car, kind: $("penalty-kind").value, reason: $("penalty-reason").value },
        `Strafe Auto ${car}`);
    $("penalty-reason").value = "";
  });
  $("strike").addEventListener("click", () => {
    const car = Number($("car").value);
    act("strike", { car }, `Runde gestrichen Auto ${car}`);
  });
  $("add-session").addEventListener("click", () => {
    $("programme").append(sessionRow({ kind: "race", laps: 10, minutes: 0 }, false));
    programmeEdited = true;
  });
  $("send-programme").addEventListener("click", async () => {
    const sessions = programmeOfRows();
    programmeEdited = false;
    await act("programme", { sessions }, `Programm: ${sessions.map(sessionText).join(", ")}`);
  });
  $("logout").addEventListener("click", async () => {
    await send("logout", {});
    unpaired("Abgemeldet.");
  });
  document.addEventListener("visibilitychange", refresh);
}

async function resume() {
  const { status, answer } = await send("session", {});
  if (status === 200 && answer.token) paired(answer.token);
  else unpaired("");
}

wire();
resume();
