import { readFileSync } from "node:fs";
import path from "node:path";

// The worker file as the browser runs it, in a scope that records what it asks of the browser.
const source = readFileSync(path.resolve(__dirname, "../../public/sw.js"), "utf8");

interface FakeClient {
  url: string;
  focusable?: boolean;
}

function workerScope(windows: FakeClient[] = []) {
  const listeners: Record<string, (event: unknown) => void> = {};
  const shown: { title: string; options: NotificationOptions & { renotify?: boolean } }[] = [];
  const opened: string[] = [];
  const focused: string[] = [];
  const scope = {
    location: { origin: "https://orva.example" },
    addEventListener: (type: string, listener: (event: unknown) => void) => (listeners[type] = listener),
    registration: {
      showNotification: async (title: string, options: NotificationOptions) => void shown.push({ title, options }),
    },
    clients: {
      matchAll: async (query: unknown) => {
        expect(query).toEqual({ type: "window", includeUncontrolled: true });
        return windows.map((w) =>
          w.focusable ? { url: w.url, focus: async () => void focused.push(w.url) } : { url: w.url },
        );
      },
      openWindow: async (url: string) => void opened.push(url),
    },
  };
  new Function("self", source)(scope);

  async function dispatch(type: string, event: Record<string, unknown>) {
    const pending: Promise<unknown>[] = [];
    listeners[type]!({ ...event, waitUntil: (p: Promise<unknown>) => pending.push(p) });
    await Promise.all(pending);
  }
  const push = (text?: string) =>
    dispatch("push", { data: text === undefined ? null : { json: () => JSON.parse(text) } });
  const click = (data: unknown) => {
    let closed = false;
    return dispatch("notificationclick", { notification: { data, close: () => (closed = true) } }).then(() => closed);
  };
  return { shown, opened, focused, push, click };
}

test("a push shows one notification with the defaults filled in, and a second replaces it", async () => {
  const worker = workerScope();
  await worker.push(JSON.stringify({ body: "Done: your brief is ready" }));
  await worker.push(JSON.stringify({ title: "Reminder", body: "Call Dana", url: "/brief" }));
  await worker.push();
  expect(worker.shown).toEqual([
    {
      title: "Orva",
      options: {
        body: "Done: your brief is ready",
        icon: "/orva-logo.svg",
        badge: "/orva-logo.svg",
        tag: "orva-response",
        renotify: true,
        data: { url: "/talk" },
      },
    },
    expect.objectContaining({
      title: "Reminder",
      options: expect.objectContaining({
        body: "Call Dana",
        tag: "orva-response",
        renotify: true,
        data: { url: "/brief" },
      }),
    }),
    expect.objectContaining({ title: "Orva", options: expect.objectContaining({ body: "", data: { url: "/talk" } }) }),
  ]);
});

test("a push whose data is not JSON shows nothing and does not throw", async () => {
  const worker = workerScope();
  await expect(worker.push("{not json")).resolves.toBeUndefined();
  expect(worker.shown).toEqual([]);
});

test("a click focuses an open talk window, even when the push named another page", async () => {
  const worker = workerScope([
    { url: "https://orva.example/brief" },
    { url: "https://orva.example/talk", focusable: true },
  ]);
  expect(await worker.click({ url: "/brief" })).toBe(true);
  expect(worker.focused).toEqual(["https://orva.example/talk"]);
  expect(worker.opened).toEqual([]);
});

test.each([
  ["a page of the site", { url: "/documents/7" }, "https://orva.example/documents/7"],
  ["no address", {}, "/talk"],
  ["no data", undefined, "/talk"],
  ["another site", { url: "https://elsewhere.example/phish" }, "/talk"],
  ["a protocol-relative address", { url: "//elsewhere.example/" }, "/talk"],
  ["a script address", { url: "javascript:alert(1)" }, "/talk"],
])("a click with no talk window open opens %s safely", async (_case, data, expected) => {
  const worker = workerScope([{ url: "https://orva.example/talk" }]); // cannot take focus
  await worker.click(data);
  expect(worker.opened).toEqual([expected]);
});
