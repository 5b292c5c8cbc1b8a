"use strict";
// Against the real server at the handheld's size (360x640): the message box
// never covers or swallows a control. The urgent picking task is picked
// and reaches the packing check; "Zakończ" before packing gets the packing
// check's error of four lines. While it shows: the main area keeps free at
// its bottom at least the box's height and the footer's, so the last
// control, scrolled to the end of the page, lies fully above the box; a tap
// on the box where "Lista zadań" lies beneath it reaches the button; and
// each button of the screen, tapped as a person taps (scrolled into view),
// acts at once. The message still hides on its timer, leaving the free
// space as it was until the next screen.
const { openThroughProxy, registerAndLogIn, pickUrgentToPacking, PACKING_ERROR } = require("./steps");

// Far longer than the message's 6 s: the wait ends when it hides, and
// fails only when it never does.
const HIDDEN_WITHIN_MS = 60000;

// The message box, the main area and the footer as the page lays them out.
function layout(t) {
  return t.page.evaluate(() => {
    const box = document.getElementById("message");
    const range = document.createRange();
    range.selectNodeContents(box);
    const lineTops = new Set(Array.from(range.getClientRects(), (r) => Math.round(r.top)));
    return {
      className: box.className,
      lines: lineTops.size,
      box: box.offsetHeight,
      boxTop: box.getBoundingClientRect().top,
      footer: document.getElementById("bar").offsetHeight,
      free: parseFloat(getComputedStyle(document.getElementById("screen")).paddingBottom),
    };
  });
}

module.exports = async function (t) {
  const proxy = await openThroughProxy(t);
  try {
    await registerAndLogIn(t);
    const picking = await pickUrgentToPacking(t);

    // Every message the box shows, counted in the page (the same text shown
    // again counts as well).
    await t.page.evaluate(() => {
      const box = document.getElementById("message");
      window.shownMessages = 0;
      new MutationObserver(() => {
        if (box.className) window.shownMessages++;
      }).observe(box, { childList: true });
    });
    const shownMessages = () => t.page.evaluate(() => window.shownMessages);
    const finishes = () => proxy.requests.filter((r) => r.path === "/api/v1/zadanie/zakoncz").length;
    // "Zakończ" tapped: the packing check refuses at once, the screen stays.
    async function packingError(what) {
      const shown = await shownMessages();
      const sent = finishes();
      await t.click("Zakończ");
      await t.page.waitForFunction((n) => window.shownMessages > n, { timeout: 30000 }, shown);
      t.equal(await t.waitMessage(PACKING_ERROR), "error", what);
      t.equal(finishes(), sent + 1, what + ": one finish sent");
      await t.waitText("Skanuj pakowane towary.");
      const now = await layout(t);
      t.equal(now.className, "error", what + ": the error still shows");
      return now;
    }

    const shown = await packingError("Zakończ before packing");
    await t.shot("packing-error");
    t.ok(shown.lines >= 4, "the packing check's error takes four lines or more: " + shown.lines);
    t.ok(
      shown.free >= shown.box + shown.footer,
      "free space " + shown.free + " px below the box's " + shown.box + " px and the footer's " + shown.footer + " px"
    );
    const end = await t.page.evaluate(() => {
      window.scrollTo(0, document.documentElement.scrollHeight);
      const buttons = document.querySelectorAll("#screen button");
      const last = buttons[buttons.length - 1];
      return {
        label: last.textContent,
        bottom: last.getBoundingClientRect().bottom,
        boxTop: document.getElementById("message").getBoundingClientRect().top,
      };
    });
    await t.shot("scrolled-to-the-end");
    t.equal(end.label, "Lista zadań", "the last control");
    t.ok(end.bottom <= end.boxTop, "the last control ends at " + end.bottom + ", above the box at " + end.boxTop);

    // A tap on the box where "Lista zadań" lies beneath it reaches the button.
    await packingError("Zakończ again");
    const point = await t.page.evaluate(() => {
      const box = document.getElementById("message").getBoundingClientRect();
      const button = Array.from(document.querySelectorAll("#screen button")).find((b) => b.textContent === "Lista zadań");
      const b0 = button.getBoundingClientRect();
      window.scrollBy(0, b0.top + b0.height / 2 - (box.top + box.height / 2));
      const b = button.getBoundingClientRect();
      const top = Math.max(b.top, box.top);
      const bottom = Math.min(b.bottom, box.bottom);
      if (bottom - top < 10) return null;
      const x = (Math.max(b.left, box.left) + Math.min(b.right, box.right)) / 2;
      const y = (top + bottom) / 2;
      const hit = document.elementFromPoint(x, y);
      return { x, y, reaches: !!hit && hit.closest("button") === button };
    });
    t.ok(point, "Lista zadań scrolled beneath the message box");
    t.ok(point.reaches, "the point on the box finds the button beneath it");
    await t.shot("button-beneath-the-box");
    await t.settled();
    t.equal((await layout(t)).className, "error", "the error shows at the tap");
    await t.page.mouseClick(point.x, point.y);
    await t.waitText("Moje");
    await t.click("PILNE " + picking, true);
    await t.waitText("Skanuj pakowane towary.");

    // Each button of the screen, tapped as a person taps while the error
    // shows, acts at once.
    await packingError("Zakończ");
    await packingError("Zakończ tapped while its error shows");
    await t.click("Pozycje");
    await t.waitText("z: A-02-03 · do: WYD-01 · wykonana");
    await t.click("Wróć");
    await t.waitText("Skanuj pakowane towary.");

    await packingError("Zakończ before Wstrzymaj");
    await t.click("Wstrzymaj");
    t.equal(await t.waitMessage("Zadanie " + picking + " wstrzymane."), "ok", "paused");
    await t.waitText("Moje");
    await t.click("PILNE " + picking, true);
    await t.waitText("Skanuj pakowane towary.");

    await packingError("Zakończ before Lista zadań");
    await t.click("Lista zadań");
    await t.waitText("Moje");
    await t.shot("task-list");
    await t.click("PILNE " + picking, true);
    await t.waitText("Skanuj pakowane towary.");

    // The error hides on its timer and leaves the free space it added (the
    // task's screen was drawn while it showed); the next screen drawn has
    // the style sheet's again.
    const grown = await layout(t);
    t.equal(grown.className, "error", "the error shows on the task's screen drawn anew");
    t.ok(grown.free > 120, "the error grew the free space of the screen drawn under it: " + grown.free);
    await t.page.waitForFunction(() => !document.getElementById("message").className, { timeout: HIDDEN_WITHIN_MS });
    t.equal((await layout(t)).free, grown.free, "the main area's free space once the message hid");
    await t.click("Pozycje");
    await t.waitText("z: A-02-03 · do: WYD-01 · wykonana");
    t.equal((await layout(t)).free, 120, "the main area's free space on the next screen");
  } finally {
    await proxy.close();
  }
};
