// Keyboard checks of the page's overlays in a real browser (playwright-core): how a dialog opens
// from its control, where the focus goes, that Tab cannot leave it, and where the focus comes back.
import assert from "node:assert/strict";

/** The open modal dialog and the focused element, as the user meets them. */
export function dialogState(page) {
  return page.evaluate(() => {
    const dialog = document.querySelector("dialog[open]");
    const active = document.activeElement;
    const name = (el) =>
      el?.getAttribute("aria-label") || el?.getAttribute("title") || el?.getAttribute("placeholder") ||
      el?.textContent?.trim().slice(0, 60) || el?.tagName || null;
    return {
      open: dialog !== null,
      modal: dialog?.matches(":modal") ?? false,
      name: dialog?.getAttribute("aria-label") ?? null,
      focused: name(active),
      inside: dialog !== null && dialog !== active && dialog.contains(active),
    };
  });
}

/** Presses `key` on the opener as the keyboard would reach it, and waits for the dialog named `name`. */
export async function openFrom(page, opener, name, key = "Enter") {
  await opener.focus();
  await page.keyboard.press(key);
  await page.waitForFunction((n) => document.querySelector("dialog[open]")?.getAttribute("aria-label") === n, name);
  return dialogState(page);
}

/** Tab and Shift+Tab, each `presses` times: the focus never leaves the open dialog. Gives what it reached. */
export async function assertFocusKeptInside(page, presses = 12) {
  const reached = new Set();
  for (const key of ["Tab", "Shift+Tab"]) {
    for (let i = 0; i < presses; i += 1) {
      await page.keyboard.press(key);
      const state = await dialogState(page);
      assert.ok(state.open && state.inside, `${key} #${i + 1} left the dialog for ${state.focused}`);
      reached.add(state.focused);
    }
  }
  return [...reached];
}

/** The dialog is gone and the focus is back on `opener`. */
export async function assertClosedOnto(page, opener) {
  await page.waitForFunction(() => document.querySelector("dialog") === null);
  assert.ok(await opener.evaluate((el) => el === document.activeElement), "the focus went back to the opener");
}
