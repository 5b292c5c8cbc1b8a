"use strict";
// A loopback proxy between the browser and the real server that can lose the
// answer of one chosen request: the request reaches the server whole (so the
// server acts on it), the answer's first bytes reach the browser and then the
// connection breaks, as a handheld leaving the Wi-Fi would see it. It can
// also slow the answers of a path down, or hold one request that then never
// reaches the server nor gets an answer (a dead Wi-Fi link), or give one
// request an answer of its own (after the server acted on it, or instead of
// sending it on). Every
// answer carries "Connection: close", so the browser never reuses a socket
// (a reused socket closed without an answer would be retried by the browser
// on its own).
const http = require("http");

function startProxy(target) {
  const upstream = new URL(target);
  const dropNext = new Set();
  const hangNext = new Set();
  const delays = new Map();
  const replaced = new Map();
  const held = [];
  const seen = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const body = Buffer.concat(chunks);
      const path = req.url.split("?")[0];
      const drop = dropNext.delete(path);
      const hang = hangNext.delete(path);
      const own = replaced.get(path);
      replaced.delete(path);
      seen.push({
        method: req.method, url: req.url, path, operation: req.headers["x-wms-operacja"] || "",
        body: body.toString("utf8"), dropped: drop, held: hang, replaced: !!own,
      });
      if (hang) {
        held.push(req.socket);
        return;
      }
      const answerOwn = () => {
        const text = Buffer.from(JSON.stringify(own.json), "utf8");
        res.writeHead(own.status, {
          "content-type": "application/json; charset=utf-8", "content-length": String(text.length), connection: "close",
        });
        res.end(text);
      };
      if (own && !own.forward) {
        answerOwn();
        return;
      }
      const delay = delays.get(path) || 0;
      const headers = { ...req.headers, host: upstream.host, connection: "close" };
      const out = http.request(
        { host: upstream.hostname, port: upstream.port, method: req.method, path: req.url, headers },
        (answer) => {
          const parts = [];
          answer.on("data", (c) => parts.push(c));
          answer.on("end", () => {
            if (own) {
              answerOwn();
              return;
            }
            const text = Buffer.concat(parts);
            const h = { ...answer.headers, connection: "close" };
            if (drop) {
              h["content-length"] = String(text.length + 100);
              res.writeHead(answer.statusCode, h);
              res.write(text.subarray(0, 5));
              setTimeout(() => req.socket.destroy(), 50);
              return;
            }
            h["content-length"] = String(text.length);
            setTimeout(() => {
              res.writeHead(answer.statusCode, h);
              res.end(text);
            }, delay);
          });
        }
      );
      out.on("error", () => req.socket.destroy());
      out.end(body);
    });
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      resolve({
        url: "http://127.0.0.1:" + server.address().port + "/",
        // the answer of the next request on this path (e.g. "/api/v1/ruch") is lost
        drop(path) {
          dropNext.add(path);
        },
        // the next request on this path is held: never forwarded, never answered
        hang(path) {
          hangNext.add(path);
        },
        // the next request on this path gets this answer (status, JSON value):
        // after the server answered it when `forward`, else without reaching it
        answer(path, status, json, forward) {
          replaced.set(path, { status, json, forward });
        },
        // every answer on this path comes `ms` later (0: at once again)
        delay(path, ms) {
          delays.set(path, ms);
        },
        requests: seen,
        close() {
          for (const socket of held) socket.destroy();
          return new Promise((r) => server.close(() => r()));
        },
      });
    });
  });
}

module.exports = { startProxy };
