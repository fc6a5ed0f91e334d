// The Talk screen's own parts in a real browser (Debian's chromium), on a page of
// their own (web/test-support/surface-page, built by Vite at test time): the
// document pane's Markdown and links, the model picker's rows, and photo,
// screenshot and text file taken from the browser's fake camera, screen and picker.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { assertClosedOnto, assertFocusKeptInside, openFrom } from "../support/dialog-check.mjs";
import { serveFolder } from "../support/static-site.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const web = path.join(root, "web");
const webRequire = createRequire(path.join(web, "package.json"));
const { chromium } = webRequire("playwright-core");

let outDir, site, browser, base;

/** One grey 1920x1080 frame as a Y4M file, so the fake camera is wider than a photo may be. */
function wideCameraFrame() {
  const width = 1920;
  const height = 1080;
  const header = Buffer.from(`YUV4MPEG2 W${width} H${height} F30:1 Ip A1:1 C420jpeg\nFRAME\n`);
  return Buffer.concat([header, Buffer.alloc((width * height * 3) / 2, 128)]);
}

before(async () => {
  outDir = await mkdtemp(path.join(os.tmpdir(), "orva-surface-page-"));
  const { build } = await import(pathToFileURL(webRequire.resolve("vite")).href);
  const { default: react } = await import(pathToFileURL(webRequire.resolve("@vitejs/plugin-react")).href);
  const { default: tailwindcss } = await import(pathToFileURL(webRequire.resolve("@tailwindcss/vite")).href);
  await build({
    configFile: false,
    root: path.join(web, "test-support/surface-page"),
    plugins: [react(), tailwindcss()],
    logLevel: "warn",
    build: { outDir: path.join(outDir, "page"), emptyOutDir: true },
  });
  const camera = path.join(outDir, "camera.y4m");
  await writeFile(camera, wideCameraFrame());

  site = await serveFolder(path.join(outDir, "page"));
  base = `${site.base}/`;
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: [
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--use-fake-ui-for-media-stream",
      "--use-fake-device-for-media-stream",
      `--use-file-for-fake-video-capture=${camera}`,
      "--auto-accept-this-tab-capture",
      "--auto-select-desktop-capture-source=Entire screen",
    ],
  });
});

after(async () => {
  await browser?.close();
  await site?.close();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

async function openPage() {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(base);
  await page.waitForFunction(() => window.surface !== undefined);
  return { page, errors };
}

test("the document pane renders Markdown safely: HTML as text, unsafe addresses emptied, boxes read-only", async () => {
  const { page, errors } = await openPage();
  const markdown = [
    "# Plan",
    "",
    "Intro <script>window.ran = true</script> <b onclick=\"window.ran = true\">bold?</b>",
    "",
    "[web](https://example.com) [mail](mailto:a@example.com) [here](/documents/doc-1)",
    "[js](javascript:window.ran=true) [data](data:text/html,hi) [irc](irc://irc.example.net)",
    "",
    "- [x] booked",
    "- [ ] packed",
    "",
    "1. first",
    "2. second",
  ].join("\n");
  await page.evaluate((m) => window.surface.document(m, null), markdown);
  await page.waitForSelector("h1");
  const seen = await page.evaluate(() => {
    const pane = document.querySelector("dialog");
    const boxes = [...pane.querySelectorAll('input[type="checkbox"]')];
    boxes.forEach((box) => box.click());
    const links = [...pane.querySelectorAll("a")].map((a) => [a.textContent, a.getAttribute("href")]);
    for (const a of pane.querySelectorAll("a")) a.click();
    return {
      html: pane.querySelectorAll("script, b").length,
      text: pane.textContent,
      links,
      boxes: boxes.map((box) => [box.checked, box.disabled]),
      boxCursor: getComputedStyle(boxes[0]).cursor,
      itemDisplay: [...pane.querySelectorAll("li")].map((li) => getComputedStyle(li).display),
      ran: window.ran === true,
      location: location.href,
      footer: pane.querySelector("footer").textContent,
      card: pane.querySelector("section").getBoundingClientRect().height / innerHeight,
    };
  });
  await page.close();
  assert.equal(seen.html, 0);
  assert.ok(seen.text.includes("<script>window.ran = true</script>"), seen.text);
  assert.ok(seen.text.includes('<b onclick="window.ran = true">bold?</b>'), seen.text);
  assert.deepEqual(seen.links, [
    ["web", "https://example.com"],
    ["mail", "mailto:a@example.com"],
    ["here", "/documents/doc-1"],
    ["js", ""],
    ["data", ""],
    ["irc", ""],
  ]);
  assert.deepEqual(seen.boxes, [
    [true, true],
    [false, true],
  ]);
  assert.equal(seen.boxCursor, "default");
  assert.deepEqual(seen.itemDisplay, ["flex", "flex", "flex", "flex"]);
  assert.equal(seen.ran, false);
  assert.equal(seen.location, base, "no link took the page anywhere it should not go");
  assert.ok(seen.footer.includes("Saving…"), seen.footer);
  assert.ok(seen.card <= 0.8 + 1e-6, `card is ${seen.card} of the viewport`);
  assert.deepEqual(errors, []);
});

test("the document pane with the keyboard: focus on its close button, kept inside, back on the opener", async () => {
  const { page, errors } = await openPage();
  await page.evaluate(() => window.surface.documentFromButton("# Plan\n\n[web](https://example.com)"));
  const opener = page.getByRole("button", { name: "Open the document" });
  const state = await openFrom(page, opener, "Check");
  assert.deepEqual(state, { open: true, modal: true, name: "Check", focused: "Close", inside: true });
  await page.getByRole("link", { name: "web" }).waitFor();
  assert.deepEqual((await assertFocusKeptInside(page, 4)).sort(), ["Close", "Copy", "View in Documents", "web"]);
  await page.keyboard.press("Escape");
  await assertClosedOnto(page, opener);
  await openFrom(page, opener, "Check");
  await page.mouse.click(5, 5);
  await assertClosedOnto(page, opener);
  await page.close();
  assert.deepEqual(errors, []);
});

test("page tabs too wide for their box scroll sideways with no bar shown, and no tab is squeezed", async () => {
  const { page, errors } = await openPage();
  const labels = ["Overview", "Permits", "Missions", "Feedback", "Documents", "Insights", "Learning"];
  await page.evaluate((l) => window.surface.tabs(l), labels);
  const bar = page.getByRole("tablist");
  await bar.waitFor();
  const seen = await bar.evaluate((el) => ({
    scrolls: el.scrollWidth > el.clientWidth,
    // What a shown scroll bar takes: the box's height less its inside and its borders.
    barHeight:
      el.offsetHeight - el.clientHeight - parseFloat(getComputedStyle(el).borderTopWidth) -
      parseFloat(getComputedStyle(el).borderBottomWidth),
    squeezed: [...el.querySelectorAll('[role="tab"]')].filter((tab) => tab.scrollWidth > tab.clientWidth).length,
    before: el.scrollLeft,
    after: (el.scrollBy(200, 0), el.scrollLeft),
  }));
  await page.close();
  assert.deepEqual(seen, { scrolls: true, barHeight: 0, squeezed: 0, before: 0, after: 200 });
  assert.deepEqual(errors, []);
});

test("the model picker draws its rows: signed out only Gemini, sizes, Ready and the download's progress", async () => {
  const { page, errors } = await openPage();
  const localModels = [
    { id: "small", label: "Small · 1B", approxMB: 900, blurb: "Fast.", recommended: true },
    { id: "large", label: "Large · 3B", approxMB: 2250, blurb: "Slow.", recommended: false },
  ];
  const rows = async () =>
    page.evaluate(() =>
      [...document.querySelectorAll("dialog li button")].map((b) => ({
        text: b.innerText.replace(/\s+/g, " ").trim(),
        enabled: !b.disabled,
        current: b.getAttribute("aria-current") === "true",
      })),
    );
  await page.evaluate((m) => window.surface.picker({ mode: "gemini", signedIn: false, localModels: m }), localModels);
  const signedOut = await rows();
  assert.deepEqual(
    signedOut.filter((r) => r.enabled).map((r) => r.text),
    ["Gemini Google", "Small · 1B ★ Fast. 0.9 GB", "Large · 3B Slow. 2.3 GB"],
  );
  assert.equal(signedOut.filter((r) => !r.enabled && r.text.endsWith("Sign in")).length, 8);
  assert.deepEqual(signedOut.filter((r) => r.current).map((r) => r.text), ["Gemini Google"]);
  const width = await page.evaluate(() => document.querySelector("dialog section").getBoundingClientRect().width);
  assert.equal(width, 18 * 16);

  await page.evaluate(
    (m) =>
      window.surface.picker({
        mode: "claude",
        signedIn: true,
        localModels: m,
        picker: { downloadingId: "small", progress: 0.3, cached: ["large"] },
      }),
    localModels,
  );
  const downloading = await rows();
  assert.deepEqual(downloading.slice(-2), [
    { text: "Small · 1B ★ 30%", enabled: false, current: false },
    { text: "Large · 3B Slow. Ready", enabled: false, current: false },
  ]);
  assert.ok(downloading.slice(0, 9).every((r) => r.enabled));
  const bar = await page.evaluate(() => {
    const fill = document.querySelector('[role="progressbar"] > span');
    return fill.getBoundingClientRect().width / fill.parentElement.getBoundingClientRect().width;
  });
  assert.ok(Math.abs(bar - 0.3) < 0.02, `bar at ${bar}`);
  assert.ok((await page.textContent("dialog")).includes("Downloading once, then works offline."));
  await page.close();
  assert.deepEqual(errors, []);
});

test("a photo from a wide camera is cut to 1,280 wide; a screenshot then replaces it; the chip follows", async () => {
  const { page, errors } = await openPage();
  await page.evaluate(() => window.surface.chip());
  await page.evaluate(() => window.surface.attachPhoto());
  const photo = await page.evaluate(() => window.surface.imageSize());
  assert.deepEqual(photo, { width: 1280, height: 720, mimeType: "image/jpeg", label: "Photo" });
  assert.equal(await page.textContent("button"), "Photo ready");
  assert.deepEqual(await page.evaluate(() => window.surface.streams()), { opened: 1, live: 0 });

  await page.evaluate(() => window.surface.takeScreenshot());
  const shot = await page.evaluate(() => window.surface.imageSize());
  assert.ok(shot, "the browser gave a screen to capture");
  assert.equal(shot.label, "Screenshot");
  assert.ok(shot.width > 0 && shot.width <= 1920, `screenshot ${shot.width} wide`);
  assert.equal(await page.textContent("button"), "Screenshot ready");
  assert.deepEqual(await page.evaluate(() => window.surface.streams()), { opened: 2, live: 0 });
  await page.click("button");
  assert.deepEqual(await page.evaluate(() => window.surface.pending()), { image: null, file: null });
  assert.equal(await page.$("button"), null);
  await page.close();
  assert.deepEqual(errors, []);
});

test("a text file picked in the browser is cut to its first 8,000 characters under its own name", async () => {
  const { page, errors } = await openPage();
  await page.evaluate(() => window.surface.chip());
  const chooser = page.waitForEvent("filechooser");
  const attached = page.evaluate(() => window.surface.attachTextFile());
  const picker = await chooser;
  assert.equal(await picker.element().getAttribute("accept"), ".txt,.md,.csv,.json,.py,.js,.ts,.html,.css,.xml,text/*");
  await picker.setFiles({ name: "long.md", mimeType: "text/markdown", buffer: Buffer.from("é".repeat(20_000)) });
  await attached;
  const file = await page.evaluate(() => window.surface.pending().file);
  assert.equal(file.name, "long.md");
  assert.equal(file.content, "é".repeat(8000));
  assert.equal(await page.textContent("button"), "long.md");
  assert.equal(await page.evaluate(() => document.querySelectorAll('input[type="file"]').length), 0);
  await page.close();
  assert.deepEqual(errors, []);
});
