"use strict";
// A loopback proxy between the browser and the real server that can lose the
// answer of one chosen request: the request reaches the server whole (so the
// server acts on it), the answer's first bytes reach the browser and then the
// connection breaks, as a handheld leaving the Wi-Fi would see it. Every
// answer carries "Connection: close", so the browser never reuses a socket
// (a reused socket closed without an answer would be retried by the browser
// on its own).
const http = require("http");

function startProxy(target) {
  const upstream = new URL(target);
  const dropNext = new Set();
  const seen = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const body = Buffer.concat(chunks);
      const path = req.url.split("?")[0];
      const drop = dropNext.delete(path);
      seen.push({ method: req.method, url: req.url, path, operation: req.headers["x-wms-operacja"] || "", dropped: drop });
      const headers = { ...req.headers, host: upstream.host, connection: "close" };
      const out = http.request(
        { host: upstream.hostname, port: upstream.port, method: req.method, path: req.url, headers },
        (answer) => {
          const parts = [];
          answer.on("data", (c) => parts.push(c));
          answer.on("end", () => {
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
            res.writeHead(answer.statusCode, h);
            res.end(text);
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
        requests: seen,
        close() {
          return new Promise((r) => server.close(() => r()));
        },
      });
    });
  });
}

module.exports = { startProxy };
