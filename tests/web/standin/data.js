"use strict";
// The stand-in's small warehouse and its route handlers (see server.js). The
// answers follow the shapes of the terminal, look-up, move, task and count
// endpoints; the rules behind them are only as deep as the client needs.

class ApiError extends Error {
  constructor(status, code, text) {
    super(text);
    this.status = status;
    this.code = code;
  }
}

// A broken WMS rule: answered 400 "blad" with its message.
class RuleError extends Error {}

const MOVE_KINDS = {
  przesuniecie: { name: "Przesunięcie", from: true, to: true },
  rozlokowanie: { name: "Rozlokowanie", from: false, to: true },
  zdjecie: { name: "Zdjęcie (wydanie)", from: true, to: false },
};

function round4(n) {
  return Math.round(n * 10000) / 10000;
}

function createWorld() {
  const w = {
    terminals: new Map(),
    sessions: new Map(),
    users: [{ id: 7, login: "jan", pin: "1234", card: "OP-0007", name: "Jan Kowalski (jan)" }],
    companies: [
      { id: 1, nazwa: "Hurtownia Testowa", nip: "526-000-12-46", magazyny: [{ id: 0, nazwa: "Magazyn główny" }, { id: 2, nazwa: "Hala B" }] },
    ],
    products: [
      { id: 10, kod: "MLEKO", nazwa: "Mleko 1L", jednostka: "szt", partie: false },
      { id: 11, kod: "SER", nazwa: "Ser żółty", jednostka: "kg", partie: true },
      { id: 12, kod: "A&B+C#1", nazwa: "Złączka A&B", jednostka: "szt", partie: false },
    ],
    // scanned codes: product, unit of the code, factor, carried quantity, batch, expiry
    codes: {
      "5901234123457": { product: 10 },
      "MLEKO": { product: 10 },
      "15901234123454": { product: 10, unit: "karton", factor: 6 },
      "SER": { product: 11 },
      ["0105901234000011" + "10L123\u001d17251231"]: { product: 11, batch: "L123", expiry: "2025-12-31" },
      ["0105901234000011" + "10L777\u001d172612313102000150"]: { product: 11, batch: "L777", expiry: "2026-12-31", quantity: 1.5 },
      "A&B+C#1": { product: 12 },
    },
    zones: { 1: "Strefa A", 2: "Strefa B", 3: "Przyjęcia" },
    locations: [
      { id: 1, kod: "A-01-01", zone: 1, stan: "" },
      { id: 2, kod: "A-01-02", zone: 1, stan: "" },
      { id: 3, kod: "B-02-01", zone: 2, stan: "" },
      { id: 4, kod: "PRZYJ", zone: 3, stan: "" },
    ],
    stock: [
      { location: 1, product: 10, partia: "", waznosc: "", ilosc: 12 },
      { location: 1, product: 11, partia: "L123", waznosc: "2025-12-31", ilosc: 5 },
      { location: 1, product: 11, partia: "L124", waznosc: "2026-01-31", ilosc: 3 },
      { location: 4, product: 10, partia: "", waznosc: "", ilosc: 12 },
      { location: 3, product: 10, partia: "", waznosc: "", ilosc: 3 },
    ],
    moves: [],
    sheets: [
      { id: 1, numer: "SPL 1/2025", data: "2025-05-06", opis: "Regał A", zakres: "A-01", slepy: false, closed: false, locations: [{ id: 1, counted: false }, { id: 2, counted: false }] },
      { id: 2, numer: "SPL 2/2025", data: "2025-05-05", opis: "Hala B", zakres: "", slepy: true, closed: false, locations: [{ id: 3, counted: false }] },
    ],
    countLines: [
      { id: 1, sheet: 1, location: 1, product: 10, partia: "", waznosc: "", stanWms: 12, counted: null },
      { id: 2, sheet: 1, location: 1, product: 11, partia: "L123", waznosc: "2025-12-31", stanWms: 5, counted: null },
      { id: 3, sheet: 1, location: 1, product: 11, partia: "L124", waznosc: "2026-01-31", stanWms: 3, counted: null },
      { id: 4, sheet: 2, location: 3, product: 10, partia: "", waznosc: "", stanWms: 3, counted: null },
    ],
    countOperations: new Map(),
    tasks: [
      {
        id: 1, rodzaj: "ROZ", numer: "ROZ 1/2025", priorytet: 2, stan: "Nowe", assigned: 0, zrodlo: "PZ 7/2025", kontrahent: "Mleczarnia Sp. z o.o.",
        opis: "", termin: "", packing: false,
        lines: [{ id: 101, lp: 1, product: 10, plan: 12, done: 0, partia: "", waznosc: "", z: "PRZYJ", do: "A-01-02", uwagi: "", shortage: false }],
      },
      {
        id: 2, rodzaj: "KOM", numer: "KOM 3/2025", priorytet: 1, stan: "Nowe", assigned: 0, zrodlo: "ZK 12/2025", kontrahent: "Sklep Pod Lipą",
        opis: "", termin: "2025-05-07", packing: true,
        lines: [
          { id: 201, lp: 1, product: 10, plan: 6, done: 0, partia: "", waznosc: "", z: "A-01-01", do: "", uwagi: "", shortage: false },
          { id: 202, lp: 2, product: 11, plan: 2, done: 0, partia: "L123", waznosc: "2025-12-31", z: "B-02-01", do: "", uwagi: "ostrożnie", shortage: false },
        ],
      },
    ],
    executions: [],
    // a blind receipt: planned quantities hidden, lines listed once received
    blindReceipt: {
      id: 3, rodzaj: "PRZ", numer: "PRZ 2/2025", priorytet: 2, stan: "Nowe", assigned: 0, zrodlo: "FZ 44/2025", kontrahent: "Serowar S.A.",
      opis: "", termin: "", packing: false, blind: true,
      lines: [{ id: 301, lp: 1, product: 11, plan: 4, done: 0, partia: "", waznosc: "", z: "", do: "PRZYJ", uwagi: "", shortage: false }],
    },
    nextId: 1000,
  };

  w.tasks.push(w.blindReceipt);
  delete w.blindReceipt;
  w.snapshot = () => JSON.stringify({ stock: w.stock, moves: w.moves, sheets: w.sheets, countLines: w.countLines, tasks: w.tasks, executions: w.executions });
  w.restore = (text) => Object.assign(w, JSON.parse(text));
  w.summary = () => ({ moves: w.moves, executions: w.executions, countLines: w.countLines, sheets: w.sheets, tasks: w.tasks.map((t) => ({ id: t.id, stan: t.stan })) });
  return w;
}

// ----------------------------------------------------------- look-up helpers

function param(ctx, name) {
  const q = ctx.query.get(name);
  if (q !== null && q !== "") return q;
  const v = ctx.body && ctx.body[name];
  return v === undefined || v === null ? "" : String(v);
}

function requireParam(ctx, name, caption) {
  const v = param(ctx, name).trim();
  if (!v) throw new ApiError(400, "dane", "Podaj " + caption + ".");
  return v;
}

function paramInt(ctx, name) {
  const n = Number(param(ctx, name).trim());
  return Number.isInteger(n) ? n : 0;
}

const productById = (w, id) => w.products.find((p) => p.id === id);
const locationById = (w, id) => w.locations.find((l) => l.id === id);

function scanProduct(w, code) {
  const c = w.codes[code];
  if (!c) throw new ApiError(404, "towar", "Nie znaleziono towaru o kodzie " + code + ".");
  const p = productById(w, c.product);
  return { product: p, unit: c.unit || p.jednostka, factor: c.factor || 1, quantity: c.quantity || 0, batch: c.batch || "", expiry: c.expiry || "" };
}

function requireLocation(w, code, caption) {
  const l = w.locations.find((x) => x.kod.toLowerCase() === String(code).trim().toLowerCase());
  if (!l) throw new ApiError(404, "lokalizacja", "Nie ma lokalizacji " + code + " w tym magazynie (" + caption + ").");
  return l;
}

const productJson = (p) => ({ id: p.id, kod: p.kod, nazwa: p.nazwa, jednostka: p.jednostka, partie: p.partie });

function stockItemJson(w, s, withProduct, withLocation) {
  const o = {};
  if (withLocation) {
    const l = locationById(w, s.location);
    Object.assign(o, { idLokalizacji: l.id, lokalizacja: l.kod, strefa: w.zones[l.zone] });
  }
  if (withProduct) {
    const p = productById(w, s.product);
    Object.assign(o, { idTowaru: p.id, kod: p.kod, nazwa: p.nazwa, jednostka: p.jednostka });
  }
  return Object.assign(o, { partia: s.partia, waznosc: s.waznosc, ilosc: s.ilosc });
}

function locationJson(w, l) {
  const items = w.stock.filter((s) => s.location === l.id && s.ilosc > 0);
  return { id: l.id, kod: l.kod, strefa: w.zones[l.zone], stan: l.stan, towary: items.map((s) => stockItemJson(w, s, true, false)) };
}

// --------------------------------------------------- terminal and look-ups

function terminal(w, ctx) {
  const device = requireParam(ctx, "urzadzenie", "identyfikator terminala");
  let t = w.terminals.get(device);
  if (!t) {
    t = { id: w.terminals.size + 1, nazwa: param(ctx, "nazwa") || "Terminal " + device.substring(0, 8), stan: "oczekuje" };
    w.terminals.set(device, t);
  }
  const opis = t.stan === "oczekuje" ? "oczekuje na zatwierdzenie" : t.stan;
  return { id: t.id, nazwa: t.nazwa, stan: t.stan, opis: opis };
}

function login(w, ctx) {
  const device = requireParam(ctx, "urzadzenie", "identyfikator terminala");
  const t = w.terminals.get(device);
  if (!t || t.stan !== "zatwierdzony")
    throw new ApiError(403, "terminal", "Terminal " + (t ? t.nazwa : device) + ": oczekuje na zatwierdzenie - zatwierdza go administrator w oknie „Terminale WMS” programu.");
  const pin = requireParam(ctx, "pin", "PIN");
  const card = param(ctx, "karta").trim();
  const user = card ? w.users.find((u) => u.card === card) : w.users.find((u) => u.login === requireParam(ctx, "login", "login"));
  if (!user || user.pin !== pin) throw new ApiError(401, "logowanie", "Nieprawidłowy login albo PIN.");
  const token = "tok" + (w.nextId++) + "x" + Math.random().toString(16).substring(2);
  for (const [k, s] of w.sessions) if (s.device === device) w.sessions.delete(k);
  w.sessions.set(token, { device: device, user: user, company: 0, warehouse: 0 });
  return { token: token, uzytkownik: user.name, terminal: t.nazwa, firmy: w.companies };
}

function choose(w, ctx) {
  const company = w.companies.find((c) => c.id === paramInt(ctx, "firma") && c.id !== 0);
  if (!company) throw new ApiError(403, "firma", "Brak dostępu do wybranej firmy.");
  const warehouse = company.magazyny.find((m) => m.id === paramInt(ctx, "magazyn"));
  if (!warehouse) throw new ApiError(409, "magazyn", "WMS nie jest włączony w wybranym magazynie.");
  ctx.session.company = company.id;
  ctx.session.warehouse = warehouse.id;
  return { firma: { id: company.id, nazwa: company.nazwa }, magazyn: { id: warehouse.id, nazwa: warehouse.nazwa }, skanLokalizacji: warehouse.id === 2 };
}

function product(w, ctx) {
  const scan = scanProduct(w, requireParam(ctx, "kod", "kod towaru"));
  const p = scan.product;
  const items = w.stock.filter((s) => s.product === p.id && s.ilosc > 0);
  const located = round4(items.reduce((a, s) => a + s.ilosc, 0));
  const o = Object.assign(productJson(p), {
    jednostkaKodu: scan.unit, przelicznik: scan.factor, ilosc: scan.quantity, partia: scan.batch, waznosc: scan.expiry,
    schemat: scan.batch ? "GS1" : "", stanKsiegowy: 20, wLokalizacjach: located,
    lokalizacje: items.map((s) => stockItemJson(w, s, false, true)),
  });
  if (p.id === 10) o.lokalizacjaStala = "A-01-02";
  return o;
}

function location(w, ctx) {
  return locationJson(w, requireLocation(w, requireParam(ctx, "kod", "kod lokalizacji"), "skan"));
}

function putAwayList(w) {
  return {
    towary: [{ idTowaru: 11, kod: "SER", nazwa: "Ser żółty", jednostka: "kg", partia: "L124", waznosc: "2026-01-31", ilosc: 4 }],
    dokumenty: [{ idDokumentu: 501, dokument: "PZ 7/2025", rodzaj: "PZ", data: "2025-05-02", idTowaru: 10, kod: "MLEKO", nazwa: "Mleko 1L", jednostka: "szt", ilosc: 24 }],
  };
}

function takeOutList() {
  return {
    towary: [],
    dokumenty: [{ idDokumentu: 601, dokument: "WZ 3/2025", rodzaj: "WZ", data: "2025-05-03", idTowaru: 10, kod: "MLEKO", nazwa: "Mleko 1L", jednostka: "szt", ilosc: 2 }],
  };
}

function changeStock(w, locationId, productId, partia, waznosc, delta) {
  let s = w.stock.find((x) => x.location === locationId && x.product === productId && x.partia === partia);
  if (!s) {
    s = { location: locationId, product: productId, partia: partia, waznosc: waznosc, ilosc: 0 };
    w.stock.push(s);
  }
  if (s.ilosc + delta < 0) {
    const l = locationById(w, locationId);
    throw new RuleError("Za mało towaru w lokalizacji " + l.kod + " (jest " + s.ilosc + ").");
  }
  s.ilosc = round4(s.ilosc + delta);
}

function move(w, ctx) {
  const kindName = requireParam(ctx, "rodzaj", "rodzaj ruchu").toLowerCase();
  const kind = MOVE_KINDS[kindName];
  if (!kind) throw new ApiError(400, "dane", "Nieznany rodzaj ruchu: " + kindName + " (przesuniecie, rozlokowanie, zdjecie).");
  const b = ctx.body;
  let productId = Number(b.towar) || 0;
  let quantity = Number(b.ilosc) || 0;
  let partia = b.partia || "";
  let waznosc = b.waznosc || "";
  const code = param(ctx, "kod").trim();
  if (!productId && code) {
    const scan = scanProduct(w, code);
    productId = scan.product.id;
    if (!partia && !waznosc) {
      partia = scan.batch;
      waznosc = scan.expiry;
    }
    if (!quantity && scan.quantity > 0) quantity = round4(scan.quantity * scan.factor);
  }
  if (!productId) throw new ApiError(400, "dane", "Podaj towar.");
  const p = productById(w, productId);
  if (!p) throw new ApiError(404, "towar", "Nie znaleziono towaru - mógł zostać usunięty.");
  const from = kind.from ? requireLocation(w, requireParam(ctx, "z", "lokalizację źródłową"), "z") : null;
  const to = kind.to ? requireLocation(w, requireParam(ctx, "do", "lokalizację docelową"), "do") : null;
  if (!(quantity > 0)) throw new RuleError("Ilość musi być większa od zera.");
  if (from) changeStock(w, from.id, productId, partia, waznosc, -quantity);
  if (to) changeStock(w, to.id, productId, partia, waznosc, quantity);
  const id = w.nextId++;
  w.moves.push({ id: id, rodzaj: kindName, towar: productId, ilosc: quantity, partia: partia, z: from ? from.kod : "", do: to ? to.kod : "", operation: ctx.operation });
  const answer = { ruch: { id: id, rodzaj: kind.name, ilosc: quantity, towar: productJson(p) } };
  if (from) answer.zrodlo = locationJson(w, from);
  if (to) answer.cel = locationJson(w, to);
  return answer;
}

module.exports = { ApiError, RuleError, createWorld, round4, param, requireParam, paramInt, productById, locationById, scanProduct, requireLocation, productJson, terminal, login, choose, product, location, putAwayList, takeOutList, move };
