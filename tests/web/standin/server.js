"use strict";
// STAND-IN API for developing the web client. It is NOT a test of the WMS
// server: it serves the three real files of src/WmsTerminal/web and answers
// the terminal API from a small in-memory warehouse with canned data, in the
// shapes the server's endpoints answer (envelope, headers, error codes, stored
// answers replayed by "X-Wms-Operacja"). The browser scenarios in
// tests/web/standin/scenarios drive the client against it.
//
//   node tests/web/standin/server.js [port]     (127.0.0.1 only; 0 = any free port)
//
// Prints "LISTENING <port>" once ready. Control paths for the scenarios:
//   POST /__standin/reset              a fresh warehouse, log and stored answers
//   POST /__standin/approve            approves every registered terminal
//   POST /__standin/drop?path=/api/v1/ruch
//        the next request on that path is carried out, then its connection
//        is cut in the middle of the answer (a lost connection after the
//        server acted)
//   POST /__standin/expire             ends every session (401 "sesja" next)
//   GET  /__standin/log                every API request seen (method, path,
//                                      query, operation id, terminal, body)
//   GET  /__standin/state              moves, task executions, count lines
const http = require("http");
const fs = require("fs");
const path = require("path");
const data = require("./routes");
const { ApiError } = data;

const WEB = path.resolve(__dirname, "../../../src/WmsTerminal/web");
const FILES = { "/": ["index.html", "text/html; charset=utf-8"], "/app.js": ["app.js", "text/javascript; charset=utf-8"], "/app.css": ["app.css", "text/css; charset=utf-8"] };

let world = data.createWorld();
const requestLog = [];
const dropNext = new Set();
const storedAnswers = new Map();

function stripBom(buffer) {
  return buffer.length > 2 && buffer[0] === 0xef && buffer[1] === 0xbb && buffer[2] === 0xbf ? buffer.subarray(3) : buffer;
}

function sendJson(res, status, text) {
  res.writeHead(status, {
    "Content-Type": "application/json; charset=utf-8",
    "Cache-Control": "no-store",
    "X-Content-Type-Options": "nosniff",
  });
  res.end(text);
}

function serveFile(req, res, urlPath) {
  let p = urlPath.toLowerCase();
  if (p === "/index.html") p = "/";
  const entry = FILES[p];
  if (!entry) return sendJson(res, 404, JSON.stringify({ ok: false, blad: { kod: "brak", komunikat: "Nie ma pliku " + urlPath } }));
  const body = stripBom(fs.readFileSync(path.join(WEB, entry[0])));
  res.writeHead(200, { "Content-Type": entry[1], "Cache-Control": "no-cache", "X-Content-Type-Options": "nosniff" });
  res.end(req.method === "HEAD" ? undefined : body);
}

const VALID_OPERATION = /^[A-Za-z0-9_-]{8,64}$/;

function authenticate(ctx, level) {
  if (level === "public") return;
  const auth = (ctx.headers["authorization"] || "").trim();
  const token = /^bearer /i.test(auth) ? auth.substring(7).trim() : "";
  if (!token) throw new ApiError(401, "sesja", "Zaloguj się na terminalu.");
  const session = world.sessions.get(token);
  if (!session) throw new ApiError(401, "sesja", "Sesja wygasła albo terminal został zablokowany - zaloguj się ponownie.");
  const device = (ctx.headers["x-wms-terminal"] || "").trim();
  if (device && device !== session.device) throw new ApiError(401, "sesja", "Sesja należy do innego terminala - zaloguj się ponownie.");
  ctx.session = session;
  ctx.token = token;
  if (level === "company" && !session.company) throw new ApiError(409, "firma", "Wybierz firmę i magazyn.");
}

async function handleApi(req, res, url, bodyText) {
  const route = data.findRoute(req.method, url.pathname);
  const entry = {
    method: req.method,
    path: url.pathname,
    query: url.search,
    params: Object.fromEntries(url.searchParams),
    operation: req.headers["x-wms-operacja"] || "",
    terminal: req.headers["x-wms-terminal"] || "",
    body: null,
  };
  requestLog.push(entry);
  const drop = dropNext.delete(url.pathname);
  let status = 200;
  let text;
  try {
    if (!route) {
      if (data.pathKnown(url.pathname)) throw new ApiError(405, "metoda", "Niedozwolona metoda " + req.method + " dla " + url.pathname + ".");
      throw new ApiError(404, "brak", "Nieznana ścieżka API: " + url.pathname);
    }
    let body = {};
    if (bodyText.trim()) {
      try {
        body = JSON.parse(bodyText);
      } catch (e) {
        body = null;
      }
      if (!body || typeof body !== "object" || Array.isArray(body))
        throw new ApiError(400, "dane", "Nieprawidłowa treść żądania (oczekiwano obiektu JSON).");
    }
    entry.body = body;
    const ctx = { headers: req.headers, query: url.searchParams, body: body, operation: "" };
    authenticate(ctx, route.auth);
    if (route.modifying) {
      const id = (req.headers["x-wms-operacja"] || "").trim();
      if (!VALID_OPERATION.test(id)) throw new ApiError(400, "operacja", "Brak identyfikatora operacji terminala (nagłówek X-Wms-Operacja).");
      ctx.operation = id;
      if (storedAnswers.has(id)) {
        text = storedAnswers.get(id);
      } else {
        const snapshot = world.snapshot();
        try {
          text = JSON.stringify({ ok: true, dane: route.handler(world, ctx) });
        } catch (err) {
          world.restore(snapshot);
          throw err;
        }
        storedAnswers.set(id, text);
      }
    } else {
      text = JSON.stringify({ ok: true, dane: route.handler(world, ctx) ?? {} });
    }
  } catch (err) {
    if (err instanceof ApiError) {
      status = err.status;
      text = JSON.stringify({ ok: false, blad: { kod: err.code, komunikat: err.message } });
    } else if (err instanceof data.RuleError) {
      status = 400;
      text = JSON.stringify({ ok: false, blad: { kod: "blad", komunikat: err.message } });
    } else {
      console.error(err);
      status = 500;
      text = JSON.stringify({ ok: false, blad: { kod: "serwer", komunikat: "Błąd serwera WMS: " + err.message } });
    }
  }
  if (drop) {
    // The answer breaks off after its first bytes. (A connection closed with
    // no answer at all would be retried by the browser on its own.)
    res.writeHead(200, { "Content-Type": "application/json; charset=utf-8", "Content-Length": String(Buffer.byteLength(text) + 100) });
    res.write(text.substring(0, 5));
    setTimeout(() => req.socket.destroy(), 50);
    return;
  }
  sendJson(res, status, text);
}

function handleControl(req, res, url) {
  const name = url.pathname.substring("/__standin/".length);
  if (name === "approve") {
    for (const t of world.terminals.values()) t.stan = "zatwierdzony";
    return sendJson(res, 200, "{}");
  }
  if (name === "drop") {
    dropNext.add(url.searchParams.get("path"));
    return sendJson(res, 200, "{}");
  }
  if (name === "reset") {
    world = data.createWorld();
    requestLog.length = 0;
    dropNext.clear();
    storedAnswers.clear();
    return sendJson(res, 200, "{}");
  }
  if (name === "expire") {
    world.sessions.clear();
    return sendJson(res, 200, "{}");
  }
  if (name === "log") return sendJson(res, 200, JSON.stringify(requestLog));
  if (name === "state") return sendJson(res, 200, JSON.stringify(world.summary()));
  return sendJson(res, 404, "{}");
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on("data", (c) => chunks.push(c));
  req.on("end", () => {
    const url = new URL(req.url, "http://127.0.0.1");
    const bodyText = Buffer.concat(chunks).toString("utf8");
    try {
      if (url.pathname.startsWith("/__standin/")) return handleControl(req, res, url);
      if (/^\/api(\/|$)/i.test(url.pathname)) return handleApi(req, res, url, bodyText);
      if (req.method !== "GET" && req.method !== "HEAD")
        return sendJson(res, 405, JSON.stringify({ ok: false, blad: { kod: "metoda", komunikat: "Niedozwolona metoda." } }));
      return serveFile(req, res, url.pathname);
    } catch (err) {
      console.error(err);
      sendJson(res, 500, JSON.stringify({ ok: false, blad: { kod: "serwer", komunikat: "Błąd serwera WMS: " + err.message } }));
    }
  });
});

if (require.main === module) {
  const port = Number(process.argv[2] || 0);
  server.listen(port, "127.0.0.1", () => {
    console.log("LISTENING " + server.address().port);
  });
  const stop = () => server.close(() => process.exit(0));
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}
