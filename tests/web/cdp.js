"use strict";
// A small driver for headless Chromium over the DevTools protocol on a pipe
// (--remote-debugging-pipe: the browser reads commands on its fd 3 and writes
// answers and events on its fd 4, each message ended by a NUL byte). It needs
// nothing but node and the Debian browser, so the browser tests install no
// package from a registry. It offers the few page operations the scenarios
// use, with the meaning they have in puppeteer: evaluate, $eval,
// waitForFunction, waitForSelector, focus, type, keyboard.press, goto,
// reload, setViewport, screenshot, and the page's "console" and "pageerror"
// events.
const { spawn } = require("child_process");
const fs = require("fs");

const POLL_MS = 30;
const DEFAULT_TIMEOUT_MS = 30000;

class TimeoutError extends Error {}

class Connection {
  constructor(input, output) {
    this.input = input;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    this.closed = false;
    let buffered = [];
    output.on("data", (chunk) => {
      let start = 0;
      for (let end = chunk.indexOf(0); end !== -1; end = chunk.indexOf(0, start)) {
        buffered.push(chunk.subarray(start, end));
        const text = Buffer.concat(buffered).toString("utf8");
        buffered = [];
        start = end + 1;
        this.dispatch(JSON.parse(text));
      }
      if (start < chunk.length) buffered.push(chunk.subarray(start));
    });
    output.on("close", () => this.fail(new Error("the browser closed its DevTools pipe")));
    output.on("error", (e) => this.fail(e));
    input.on("error", (e) => this.fail(e));
  }

  dispatch(message) {
    if (message.id !== undefined) {
      const waiting = this.pending.get(message.id);
      if (!waiting) return;
      this.pending.delete(message.id);
      if (message.error) waiting.reject(new Error(waiting.method + ": " + message.error.message));
      else waiting.resolve(message.result || {});
      return;
    }
    for (const listener of this.listeners.slice()) listener(message);
  }

  fail(error) {
    if (this.closed) return;
    this.closed = true;
    for (const waiting of this.pending.values()) waiting.reject(error);
    this.pending.clear();
  }

  send(method, params, sessionId) {
    if (this.closed) return Promise.reject(new Error(method + ": the browser is gone"));
    const id = this.nextId++;
    const message = { id, method, params: params || {} };
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.input.write(JSON.stringify(message) + "\0");
    });
  }

  // Resolves with the first event `method` of `sessionId` for which `accept`
  // holds; `cancel` of the returned promise stops waiting.
  waitEvent(method, sessionId, timeout, accept) {
    let listener;
    let timer;
    const promise = new Promise((resolve, reject) => {
      listener = (m) => {
        if (m.method !== method || m.sessionId !== sessionId) return;
        if (accept && !accept(m.params)) return;
        done();
        resolve(m.params);
      };
      timer = setTimeout(() => {
        done();
        reject(new TimeoutError("no " + method + " within " + timeout + " ms"));
      }, timeout);
      this.listeners.push(listener);
    });
    const done = () => {
      clearTimeout(timer);
      this.listeners = this.listeners.filter((l) => l !== listener);
    };
    return promise;
  }
}

function describeException(details) {
  if (details.exception && details.exception.description) return details.exception.description;
  if (details.exception && details.exception.value !== undefined) return String(details.exception.value);
  return details.text || "script error";
}

// A remote object of the page, as waitForFunction returns it.
class Handle {
  constructor(page, objectId) {
    this.page = page;
    this.objectId = objectId;
  }

  asElement() {
    return this;
  }

  // A real mouse click in the middle of the element, scrolled into view first.
  async click() {
    const { result, exceptionDetails } = await this.page.send("Runtime.callFunctionOn", {
      objectId: this.objectId,
      functionDeclaration:
        "function () { this.scrollIntoView({ block: 'center', inline: 'center' });" +
        " const r = this.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; }",
      returnByValue: true,
    });
    if (exceptionDetails) throw new Error(describeException(exceptionDetails));
    const [x, y] = result.value;
    await this.page.mouseClick(x, y);
  }
}

// Key events carry their own time (the page reads it as event.timeStamp):
// within a run of keys exactly `gapMs` after the key before, so the pace
// the page sees is the one asked for however fast or slow the machine
// sends them; a run starts now, or its pause after the key before when that
// is later.
class Keyboard {
  constructor(page) {
    this.page = page;
    this.stamp = 0;
  }

  startStamp(pauseMs) {
    this.stamp = Math.max(Date.now() / 1000, this.stamp + pauseMs / 1000);
    return this.stamp;
  }

  nextStamp(gapMs) {
    this.stamp += gapMs / 1000;
    return this.stamp;
  }

  // One key; with `gapMs` it comes that long after the key before, in the
  // same run (a scanner's suffix), else at least `pauseMs` (1 unless told)
  // after it.
  async press(key, options) {
    const o = options || {};
    const keys = {
      Enter: { key: "Enter", code: "Enter", windowsVirtualKeyCode: 13, text: "\r" },
      Tab: { key: "Tab", code: "Tab", windowsVirtualKeyCode: 9 },
      Escape: { key: "Escape", code: "Escape", windowsVirtualKeyCode: 27 },
      Backspace: { key: "Backspace", code: "Backspace", windowsVirtualKeyCode: 8 },
    };
    const k = keys[key];
    if (!k) throw new Error("keyboard.press: unknown key " + key);
    const timestamp = o.gapMs == null ? this.startStamp(o.pauseMs || 1) : this.nextStamp(o.gapMs);
    const down = { type: k.text ? "keyDown" : "rawKeyDown", key: k.key, code: k.code,
      windowsVirtualKeyCode: k.windowsVirtualKeyCode, nativeVirtualKeyCode: k.windowsVirtualKeyCode, timestamp };
    if (k.text) {
      down.text = k.text;
      down.unmodifiedText = k.text;
    }
    await this.page.send("Input.dispatchKeyEvent", down);
    await this.page.send("Input.dispatchKeyEvent", { type: "keyUp", key: k.key, code: k.code,
      windowsVirtualKeyCode: k.windowsVirtualKeyCode, nativeVirtualKeyCode: k.windowsVirtualKeyCode, timestamp });
  }

  // One key event per character carrying its text, `gapMs` apart (5 ms
  // unless told: a scanner's keyboard wedge), the first `pauseMs` after
  // the key before. With `android`, as an Android keyboard types: a key
  // 229 ("Unidentified") carrying the time, the character put in by the
  // input method.
  async type(text, options) {
    const o = options || {};
    const gap = o.gapMs == null ? 5 : o.gapMs;
    let first = true;
    for (const ch of text) {
      const timestamp = first ? this.startStamp(Math.max(gap, o.pauseMs || 0)) : this.nextStamp(gap);
      first = false;
      if (o.android) {
        const key = { key: "Unidentified", windowsVirtualKeyCode: 229, nativeVirtualKeyCode: 229, timestamp };
        await this.page.send("Input.dispatchKeyEvent", Object.assign({ type: "rawKeyDown" }, key));
        await this.page.send("Input.insertText", { text: ch });
        await this.page.send("Input.dispatchKeyEvent", Object.assign({ type: "keyUp" }, key));
        continue;
      }
      await this.page.send("Input.dispatchKeyEvent", { type: "keyDown", key: ch, text: ch, unmodifiedText: ch, timestamp });
      await this.page.send("Input.dispatchKeyEvent", { type: "keyUp", key: ch, timestamp });
    }
  }

  // The text put in at once, as an input method commits it or a password
  // manager fills it in: no key of its own, the page's time of it now.
  async insertText(text) {
    await this.page.send("Input.insertText", { text });
    this.stamp = Math.max(this.stamp, Date.now() / 1000);
  }

  // The text pasted with Ctrl+V from the clipboard (filled by a copy in the
  // page, which keeps its focus).
  async paste(text) {
    await this.page.evaluate((t) => {
      const had = document.activeElement;
      const area = document.createElement("textarea");
      area.value = t;
      document.body.append(area);
      area.select();
      document.execCommand("copy");
      area.remove();
      if (had) had.focus();
    }, text);
    const timestamp = this.startStamp(1);
    const key = { key: "v", code: "KeyV", windowsVirtualKeyCode: 86, nativeVirtualKeyCode: 86, modifiers: 2, timestamp };
    await this.page.send("Input.dispatchKeyEvent", Object.assign({ type: "rawKeyDown", commands: ["paste"] }, key));
    await this.page.send("Input.dispatchKeyEvent", Object.assign({ type: "keyUp" }, key));
    this.stamp = Math.max(this.stamp, Date.now() / 1000);
  }
}

class Page {
  constructor(connection, sessionId) {
    this.connection = connection;
    this.sessionId = sessionId;
    this.handlers = { console: [], pageerror: [] };
    this.keyboard = new Keyboard(this);
    connection.listeners.push((m) => {
      if (m.sessionId !== sessionId) return;
      if (m.method === "Runtime.consoleAPICalled") {
        const text = m.params.args.map((a) => (a.value !== undefined ? String(a.value) : a.description || "")).join(" ");
        const type = m.params.type === "warning" ? "warn" : m.params.type;
        for (const h of this.handlers.console) h({ type: () => type, text: () => text });
      } else if (m.method === "Runtime.exceptionThrown") {
        const error = new Error(describeException(m.params.exceptionDetails));
        for (const h of this.handlers.pageerror) h(error);
      } else if (m.method === "Log.entryAdded" && m.params.entry.source === "security") {
        // Something the page's security policy blocked (an inline script or
        // style, a foreign image): as much a fault of the page as an exception.
        const error = new Error("blocked by the security policy: " + m.params.entry.text);
        for (const h of this.handlers.pageerror) h(error);
      }
    });
  }

  send(method, params) {
    return this.connection.send(method, params, this.sessionId);
  }

  on(event, handler) {
    if (!this.handlers[event]) throw new Error("page.on: unknown event " + event);
    this.handlers[event].push(handler);
  }

  async setViewport(v) {
    await this.send("Emulation.setDeviceMetricsOverride", {
      width: v.width,
      height: v.height,
      deviceScaleFactor: v.deviceScaleFactor || 1,
      mobile: !!v.isMobile,
    });
    await this.send("Emulation.setTouchEmulationEnabled", { enabled: !!v.hasTouch });
  }

  async navigateAndWait(start, options) {
    const timeout = (options && options.timeout) || DEFAULT_TIMEOUT_MS;
    const event = options && options.waitUntil === "load" ? "Page.loadEventFired" : "Page.domContentEventFired";
    const loaded = this.connection.waitEvent(event, this.sessionId, timeout);
    loaded.catch(() => {});
    const result = await start();
    if (result && result.errorText) throw new Error("navigation failed: " + result.errorText);
    await loaded;
  }

  goto(url, options) {
    return this.navigateAndWait(() => this.send("Page.navigate", { url }), options);
  }

  reload(options) {
    return this.navigateAndWait(() => this.send("Page.reload", {}), options);
  }

  // Runs `fn` (a function or an expression) in the page with `args` passed
  // as JSON; answers its value, or a Handle when `byHandle`.
  async run(fn, args, byHandle) {
    const expression =
      typeof fn === "function" ? "(" + fn.toString() + ")(..." + JSON.stringify(args) + ")" : String(fn);
    const { result, exceptionDetails } = await this.send("Runtime.evaluate", {
      expression,
      awaitPromise: true,
      returnByValue: !byHandle,
      userGesture: true,
    });
    if (exceptionDetails) throw new Error("evaluate: " + describeException(exceptionDetails));
    if (!byHandle) return result.value;
    const truthy = result.objectId ? true : !!result.value;
    if (!truthy) return null;
    return result.objectId ? new Handle(this, result.objectId) : result.value;
  }

  evaluate(fn, ...args) {
    return this.run(fn, args, false);
  }

  $eval(selector, fn, ...args) {
    const expression =
      "(() => { const el = document.querySelector(" + JSON.stringify(selector) + ");" +
      " if (!el) throw new Error('failed to find element matching selector ' + " + JSON.stringify(selector) + ");" +
      " return (" + fn.toString() + ")(el, ..." + JSON.stringify(args) + "); })()";
    return this.run(expression, [], false);
  }

  // Polls `fn` until it answers something truthy; answers a Handle for an
  // object, the value otherwise.
  async waitForFunction(fn, options, ...args) {
    const timeout = (options && options.timeout) || DEFAULT_TIMEOUT_MS;
    const until = Date.now() + timeout;
    for (;;) {
      let answer = null;
      try {
        answer = await this.run(fn, args, true);
      } catch (e) {
        // a navigation in flight destroys the context; try again
        if (!/context|navigat/i.test(e.message)) throw e;
      }
      if (answer) return answer;
      if (Date.now() >= until) throw new TimeoutError("waiting for function failed: timeout " + timeout + " ms exceeded");
      await new Promise((r) => setTimeout(r, POLL_MS));
    }
  }

  waitForSelector(selector, options) {
    const visible = !!(options && options.visible);
    return this.waitForFunction(
      (sel, mustShow) => {
        const el = document.querySelector(sel);
        if (!el) return null;
        if (mustShow && !(el.offsetWidth || el.offsetHeight || el.getClientRects().length)) return null;
        return el;
      },
      options,
      selector,
      visible
    );
  }

  async focus(selector) {
    await this.$eval(selector, (el) => el.focus());
  }

  async type(selector, text, options) {
    await this.focus(selector);
    await this.keyboard.type(text, options);
  }

  async mouseClick(x, y) {
    await this.send("Input.dispatchMouseEvent", { type: "mouseMoved", x, y });
    await this.send("Input.dispatchMouseEvent", { type: "mousePressed", x, y, button: "left", buttons: 1, clickCount: 1 });
    await this.send("Input.dispatchMouseEvent", { type: "mouseReleased", x, y, button: "left", buttons: 0, clickCount: 1 });
  }

  async screenshot(options) {
    const { data } = await this.send("Page.captureScreenshot", { format: "png" });
    if (options && options.path) fs.writeFileSync(options.path, Buffer.from(data, "base64"));
    return data;
  }
}

class Browser {
  constructor(child, connection) {
    this.child = child;
    this.connection = connection;
  }

  async newPage() {
    const { targetId } = await this.connection.send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await this.connection.send("Target.attachToTarget", { targetId, flatten: true });
    const page = new Page(this.connection, sessionId);
    await page.send("Page.enable");
    await page.send("Runtime.enable");
    await page.send("Log.enable");
    return page;
  }

  async close() {
    const exited = new Promise((resolve) => {
      if (this.child.exitCode !== null || this.child.signalCode !== null) resolve();
      else this.child.once("exit", resolve);
    });
    this.connection.send("Browser.close").catch(() => {});
    const timer = setTimeout(() => this.child.kill("SIGKILL"), 5000);
    await exited;
    clearTimeout(timer);
  }
}

// Starts the browser with a DevTools pipe and answers a Browser once it
// answers a first command.
async function launch(options) {
  const args = ["--headless", "--remote-debugging-pipe", "--user-data-dir=" + options.userDataDir]
    .concat(options.args || [])
    .concat(["about:blank"]);
  const child = spawn(options.executablePath, args, { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (c) => {
    if (stderr.length < 20000) stderr += c.toString();
  });
  const started = new Promise((resolve, reject) => {
    child.once("error", reject);
    child.once("exit", (code, signal) =>
      reject(new Error("the browser ended at start (" + (signal || code) + "):\n" + stderr))
    );
  });
  started.catch(() => {});
  const connection = new Connection(child.stdio[3], child.stdio[4]);
  await Promise.race([connection.send("Browser.getVersion"), started]);
  return new Browser(child, connection);
}

module.exports = { launch, TimeoutError };
