"use strict";
// The stand-in's route table and its count and task handlers (see server.js).
const d = require("./data");
const { ApiError, RuleError, round4, param, requireParam, paramInt, productById, locationById } = d;

// --------------------------------------------------------------- counts

function requireSheet(w, ctx) {
  const sheet = w.sheets.find((s) => s.id === paramInt(ctx, "arkusz"));
  if (!sheet) throw new ApiError(404, "spis", "Nie ma takiego arkusza spisu w magazynie sesji.");
  if (sheet.closed) throw new ApiError(409, "spis", "Spis " + sheet.numer + " jest już zamknięty.");
  return sheet;
}

function requireSheetLocation(w, sheet, code) {
  const l = d.requireLocation(w, code, "spis");
  if (!sheet.locations.some((x) => x.id === l.id))
    throw new ApiError(409, "lokalizacja", "Lokalizacja " + l.kod + " nie należy do spisu " + sheet.numer + ".");
  return l;
}

const isCounted = (line) => line.counted !== null;

function sheetJson(sheet) {
  return {
    id: sheet.id, numer: sheet.numer, data: sheet.data, opis: sheet.opis, zakres: sheet.zakres, slepy: sheet.slepy,
    lokalizacje: sheet.locations.length, spisane: sheet.locations.filter((l) => l.counted).length,
  };
}

function countLineJson(w, line, withWms) {
  const p = productById(w, line.product);
  const o = {
    id: line.id, idTowaru: p.id, kod: p.kod, nazwa: p.nazwa, jednostka: p.jednostka, partie: p.partie,
    partia: line.partia, waznosc: line.waznosc, spisana: isCounted(line), spisano: isCounted(line) ? line.counted : null,
  };
  if (withWms) o.stanWms = line.stanWms;
  return o;
}

function countLocationJson(w, sheet, l) {
  const entry = sheet.locations.find((x) => x.id === l.id);
  const lines = w.countLines.filter((x) => x.sheet === sheet.id && x.location === l.id && (!sheet.slepy || isCounted(x)));
  return {
    arkusz: sheetJson(sheet), id: l.id, kod: l.kod, strefa: w.zones[l.zone], spisana: entry ? entry.counted : false,
    pozycje: lines.map((x) => countLineJson(w, x, !sheet.slepy)),
  };
}

function findOrAddLine(w, sheet, l, productId, partia, waznosc) {
  let line = w.countLines.find((x) => x.sheet === sheet.id && x.location === l.id && x.product === productId && x.partia === partia);
  if (!line) {
    line = { id: w.nextId++, sheet: sheet.id, location: l.id, product: productId, partia: partia, waznosc: waznosc, stanWms: 0, counted: null };
    w.countLines.push(line);
  }
  return line;
}

function countScanJson(w, sheet, l, line, added, repeated) {
  const p = productById(w, line.product);
  return Object.assign(countLocationJson(w, sheet, l), {
    skan: { idPozycji: line.id, idTowaru: p.id, kod: p.kod, nazwa: p.nazwa, jednostka: p.jednostka, dodano: added, spisano: line.counted, powtorzone: repeated },
  });
}

function countScan(w, ctx) {
  const sheet = requireSheet(w, ctx);
  const l = requireSheetLocation(w, sheet, requireParam(ctx, "lokalizacja", "kod lokalizacji"));
  const code = requireParam(ctx, "kod", "kod towaru");
  const quantity = Number(ctx.body.ilosc) || 0;
  if (quantity < 0) throw new ApiError(400, "dane", "Ilość nie może być ujemna.");
  if (w.countOperations.has(ctx.operation)) {
    const rec = w.countOperations.get(ctx.operation);
    return countScanJson(w, sheet, l, w.countLines.find((x) => x.id === rec.line), rec.added, true);
  }
  const scan = d.scanProduct(w, code);
  const partia = ctx.body.partia !== undefined ? String(ctx.body.partia) : scan.batch;
  const waznosc = ctx.body.waznosc ? String(ctx.body.waznosc) : scan.expiry;
  const added = round4((quantity > 0 ? quantity : scan.quantity > 0 ? scan.quantity : 1) * scan.factor);
  const line = findOrAddLine(w, sheet, l, scan.product.id, partia, waznosc);
  line.counted = round4((line.counted || 0) + added);
  w.countOperations.set(ctx.operation, { line: line.id, added: added });
  return countScanJson(w, sheet, l, line, added, false);
}

function countQuantity(w, ctx) {
  const sheet = requireSheet(w, ctx);
  const l = requireSheetLocation(w, sheet, requireParam(ctx, "lokalizacja", "kod lokalizacji"));
  const productId = Number(ctx.body.towar) || 0;
  if (!productId) throw new ApiError(400, "dane", "Podaj towar.");
  const quantity = Number(ctx.body.ilosc) || 0;
  if (quantity < 0) throw new RuleError("Spisana ilość nie może być ujemna.");
  const line = findOrAddLine(w, sheet, l, productId, String(ctx.body.partia || ""), String(ctx.body.waznosc || ""));
  const added = round4(quantity - (line.counted || 0));
  line.counted = round4(quantity);
  return countScanJson(w, sheet, l, line, added, false);
}

function countClear(w, ctx) {
  const sheet = requireSheet(w, ctx);
  const line = w.countLines.find((x) => x.sheet === sheet.id && x.id === Number(ctx.body.pozycja));
  if (!line) throw new ApiError(404, "spis", "Nie ma takiej pozycji w arkuszu.");
  line.counted = null;
  return countLocationJson(w, sheet, locationById(w, line.location));
}

function locationCounted(w, ctx) {
  const sheet = requireSheet(w, ctx);
  const l = requireSheetLocation(w, sheet, requireParam(ctx, "lokalizacja", "kod lokalizacji"));
  sheet.locations.find((x) => x.id === l.id).counted = ctx.body.spisana !== false;
  return countLocationJson(w, sheet, l);
}

function countLocations(w, ctx) {
  const sheet = requireSheet(w, ctx);
  return {
    arkusz: sheetJson(sheet),
    lokalizacje: sheet.locations.map((e) => {
      const l = locationById(w, e.id);
      return {
        id: l.id, kod: l.kod, strefa: w.zones[l.zone], spisana: e.counted,
        pozycjeSpisane: w.countLines.filter((x) => x.sheet === sheet.id && x.location === l.id && isCounted(x)).length,
      };
    }),
  };
}

// ---------------------------------------------------------------- tasks

const KIND_NAMES = { PRZ: "Przyjęcie", ROZ: "Rozlokowanie", KOM: "Kompletacja", UZU: "Uzupełnienie", ZEB: "Do zebrania" };
const remaining = (line) => (line.shortage ? 0 : Math.max(0, round4(line.plan - line.done)));
const nextLine = (t) => t.lines.find((l) => remaining(l) > 0);

function progress(t) {
  const plan = t.lines.reduce((a, l) => a + l.plan, 0);
  const done = t.lines.reduce((a, l) => a + Math.min(l.done, l.plan), 0);
  return plan > 0 ? Math.floor((done * 100) / plan) : 0;
}

function taskJson(t, userId) {
  const o = {
    id: t.id, numer: t.numer, rodzaj: t.rodzaj, rodzajOpis: KIND_NAMES[t.rodzaj], stan: t.stan, priorytet: t.priorytet,
    priorytetOpis: t.priorytet === 1 ? "pilne" : t.priorytet === 3 ? "niski" : "zwykłe", moje: t.assigned !== 0 && t.assigned === userId,
    przydzielone: t.assigned ? "Jan Kowalski (jan)" : "", zrodlo: t.zrodlo, kontrahent: t.kontrahent, opis: t.opis, termin: t.termin,
  };
  if (!t.blind) Object.assign(o, { liczbaPozycji: t.lines.length, postep: progress(t) });
  return o;
}

function taskViewJson(w, t, userId) {
  const receipt = t.rodzaj === "PRZ";
  const next = receipt ? null : nextLine(t);
  const o = Object.assign(taskJson(t, userId), {
    iloscPlanowana: !t.blind, skanLokalizacji: false, kontrolaPakowania: t.packing,
    pozycje: t.lines.filter((l) => !t.blind || l.done > 0).map((l) => {
      const p = productById(w, l.product);
      const line = {
        id: l.id, lp: l.lp, idTowaru: p.id, kod: p.kod, nazwa: p.nazwa, jednostka: p.jednostka, partie: p.partie, partia: l.partia,
        waznosc: l.waznosc, z: l.z, do: l.do, wykonano: l.done, stan: l.shortage ? "Brak" : remaining(l) > 0 ? "Do zrobienia" : "Wykonana",
        uwagi: l.uwagi,
      };
      if (!t.blind) Object.assign(line, { plan: l.plan, pozostalo: remaining(l) });
      return line;
    }),
    nastepna: next ? next.id : 0,
    wykonane: !receipt && !next,
  });
  if (t.packing) {
    o.pakowanie = [];
    for (const l of t.lines) {
      const sum = (kind) => round4(w.executions.filter((e) => e.task === t.id && e.product === l.product && e.kind === kind).reduce((a, e) => a + e.quantity, 0));
      const p = productById(w, l.product);
      const picked = sum("done");
      const packed = sum("packed");
      if (picked || packed) o.pakowanie.push({ idTowaru: p.id, kod: p.kod, nazwa: p.nazwa, jednostka: p.jednostka, zebrano: picked, spakowano: packed });
    }
  }
  return o;
}

function requireTask(w, ctx, name, own) {
  const t = w.tasks.find((x) => x.id === paramInt(ctx, name));
  if (!t) throw new ApiError(404, "zadanie", "Nie znaleziono zadania w tym magazynie - mogło zostać usunięte.");
  if (own && t.assigned !== ctx.session.user.id) throw new ApiError(409, "zadanie", "Najpierw rozpocznij zadanie " + t.numer + ".");
  return t;
}

function stepJson(w, ctx, t, message, lineId, quantity, duplicate) {
  const next = nextLine(t);
  return {
    komunikat: message,
    krok: { pozycja: lineId, ilosc: quantity, pozostalo: remaining(t.lines.find((l) => l.id === lineId) || { plan: 0, done: 0 }), powtorzone: duplicate, zadanieWykonane: !next },
    zadanie: taskViewJson(w, t, ctx.session.user.id),
  };
}

function repeated(w, ctx, t) {
  const e = w.executions.find((x) => x.operation === ctx.operation);
  return e ? stepJson(w, ctx, t, "Operacja była już zapisana.", e.line, e.quantity, true) : null;
}

function taskStep(w, ctx) {
  const t = requireTask(w, ctx, "zadanie", true);
  const code = requireParam(ctx, "kod", "kod towaru");
  const quantity = Number(ctx.body.ilosc) || 0;
  if (quantity < 0) throw new ApiError(400, "dane", "Ilość nie może być ujemna.");
  const again = repeated(w, ctx, t);
  if (again) return again;
  const scan = d.scanProduct(w, code);
  let line = t.lines.find((l) => l.id === Number(ctx.body.pozycja)) || t.lines.find((l) => l.product === scan.product.id && (t.rodzaj === "PRZ" || remaining(l) > 0));
  if (!line || line.product !== scan.product.id) return failStep("Towar " + scan.product.kod + " nie należy do tej pozycji zadania.");
  const base = round4((quantity > 0 ? quantity : 1) * scan.factor);
  if (t.rodzaj !== "PRZ" && base > remaining(line)) return failStep("Za dużo: pozostało " + remaining(line) + " " + scan.product.jednostka + ".");
  line.done = round4(line.done + base);
  if (ctx.body.partia) line.partia = String(ctx.body.partia);
  if (ctx.body.waznosc) line.waznosc = String(ctx.body.waznosc);
  t.stan = "W toku";
  w.executions.push({ task: t.id, line: line.id, product: line.product, kind: "done", quantity: base, location: param(ctx, "lokalizacja").trim(), operation: ctx.operation });
  return stepJson(w, ctx, t, "Zapisano " + scan.product.kod + ": " + base + " " + scan.product.jednostka + ".", line.id, base, false);
}

function failStep(message) {
  throw new ApiError(400, "zadanie", message);
}

function taskShortage(w, ctx) {
  const t = requireTask(w, ctx, "zadanie", true);
  const line = t.lines.find((l) => l.id === Number(ctx.body.pozycja));
  if (!Number(ctx.body.pozycja)) throw new ApiError(400, "dane", "Podaj pozycję zadania.");
  const again = repeated(w, ctx, t);
  if (again) return again;
  if (!line) failStep("Nie ma takiej pozycji zadania.");
  line.shortage = true;
  w.executions.push({ task: t.id, line: line.id, product: line.product, kind: "shortage", quantity: 0, operation: ctx.operation });
  return stepJson(w, ctx, t, "Zgłoszono brak w lokalizacji " + line.z + ".", line.id, 0, false);
}

function taskPack(w, ctx) {
  const t = requireTask(w, ctx, "zadanie", true);
  const code = requireParam(ctx, "kod", "kod towaru");
  const quantity = Number(ctx.body.ilosc) || 0;
  if (quantity < 0) throw new ApiError(400, "dane", "Ilość nie może być ujemna.");
  const again = repeated(w, ctx, t);
  if (again) return again;
  const scan = d.scanProduct(w, code);
  const line = t.lines.find((l) => l.product === scan.product.id);
  if (!line) failStep("Towaru " + scan.product.kod + " nie ma w zadaniu.");
  const base = round4((quantity > 0 ? quantity : 1) * scan.factor);
  w.executions.push({ task: t.id, line: line.id, product: line.product, kind: "packed", quantity: base, operation: ctx.operation });
  return stepJson(w, ctx, t, "Spakowano " + scan.product.kod + ": " + base + " " + scan.product.jednostka + ".", line.id, base, false);
}

function tasks(w, ctx) {
  const userId = ctx.session.user.id;
  const open = w.tasks.filter((t) => t.stan !== "Zakończone");
  return {
    moje: open.filter((t) => t.assigned === userId).map((t) => taskJson(t, userId)),
    doWziecia: open.filter((t) => t.assigned !== userId).map((t) => taskJson(t, userId)),
  };
}

function taskStart(w, ctx) {
  const t = requireTask(w, ctx, "zadanie", false);
  t.assigned = ctx.session.user.id;
  t.stan = "W toku";
  return taskViewJson(w, t, t.assigned);
}

function taskPause(w, ctx) {
  const t = requireTask(w, ctx, "zadanie", true);
  t.stan = "Wstrzymane";
  return { komunikat: "Zadanie " + t.numer + " wstrzymane.", zadanie: taskViewJson(w, t, t.assigned) };
}

function taskFinish(w, ctx) {
  const t = requireTask(w, ctx, "zadanie", true);
  t.stan = "Zakończone";
  return { komunikat: "Zakończono zadanie " + t.numer + ".", dokumenty: [], rozlokowanie: "", ostrzezenia: [] };
}

// ---------------------------------------------------------------- table

const ROUTES = [
  ["GET", "/api/v1/stan", "public", false, () => ({ serwer: "Vexo WMS", wersja: "stand-in", czas: new Date().toISOString().substring(0, 19) })],
  ["POST", "/api/v1/terminal", "public", false, d.terminal],
  ["POST", "/api/v1/logowanie", "public", false, d.login],
  ["POST", "/api/v1/wylogowanie", "session", false, (w, ctx) => (w.sessions.delete(ctx.token), {})],
  ["GET", "/api/v1/firmy", "session", false, (w) => w.companies],
  ["POST", "/api/v1/firma", "session", false, d.choose],
  ["GET", "/api/v1/towar", "company", false, d.product],
  ["GET", "/api/v1/lokalizacja", "company", false, d.location],
  ["GET", "/api/v1/do-rozlokowania", "company", false, d.putAwayList],
  ["GET", "/api/v1/do-zebrania", "company", false, d.takeOutList],
  ["POST", "/api/v1/ruch", "company", true, d.move],
  ["GET", "/api/v1/zadania", "company", false, tasks],
  ["GET", "/api/v1/zadanie", "company", false, (w, ctx) => taskViewJson(w, requireTask(w, ctx, "id", false), ctx.session.user.id)],
  ["POST", "/api/v1/zadanie/start", "company", true, taskStart],
  ["POST", "/api/v1/zadanie/krok", "company", true, taskStep],
  ["POST", "/api/v1/zadanie/brak", "company", true, taskShortage],
  ["POST", "/api/v1/zadanie/pakowanie", "company", true, taskPack],
  ["POST", "/api/v1/zadanie/wstrzymaj", "company", true, taskPause],
  ["POST", "/api/v1/zadanie/zakoncz", "company", true, taskFinish],
  ["GET", "/api/v1/spis/arkusze", "company", false, (w) => w.sheets.filter((s) => !s.closed).map(sheetJson)],
  ["GET", "/api/v1/spis/lokalizacje", "company", false, countLocations],
  ["GET", "/api/v1/spis/lokalizacja", "company", false, (w, ctx) => {
    const sheet = requireSheet(w, ctx);
    return countLocationJson(w, sheet, requireSheetLocation(w, sheet, requireParam(ctx, "kod", "kod lokalizacji")));
  }],
  ["POST", "/api/v1/spis/skan", "company", true, countScan],
  ["POST", "/api/v1/spis/ilosc", "company", true, countQuantity],
  ["POST", "/api/v1/spis/wyczysc", "company", true, countClear],
  ["POST", "/api/v1/spis/spisana", "company", true, locationCounted],
].map(([method, path, auth, modifying, handler]) => ({ method, path, auth, modifying, handler }));

function findRoute(method, path) {
  return ROUTES.find((r) => r.method === method && r.path.toLowerCase() === path.toLowerCase()) || null;
}

function pathKnown(path) {
  return ROUTES.some((r) => r.path.toLowerCase() === path.toLowerCase());
}

module.exports = { findRoute, pathKnown, ApiError, RuleError, createWorld: d.createWorld };
