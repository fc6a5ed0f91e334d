import { afterEach, describe, expect, it, vi } from "vitest";
import {
  MEMORY_PULL_INTERVAL_MS,
  runStartupChain,
  startMemoryPulls,
  type StartupDeps,
  type StartupSinks,
} from "./startup.ts";
import type { ConversationTurn } from "../../../lib/storage/records.ts";

const turn = (n: number): ConversationTurn => ({
  id: `t${n}`,
  sessionId: "s",
  userMessage: `q${n}`,
  assistantMessage: `a${n} [shape:cat]`,
  createdAt: n,
});

function harness(token: string | null, overrides: Partial<StartupDeps> = {}) {
  const calls: string[] = [];
  const step =
    (name: string, value?: unknown) =>
    async (...args: unknown[]) => {
      calls.push(args.length ? `${name}(${args.join(",")})` : name);
      return value;
    };
  const deps: StartupDeps = {
    token: () => token,
    persistStorage: step("persist") as StartupDeps["persistStorage"],
    purgeOldConversations: step("purge") as StartupDeps["purgeOldConversations"],
    warmEmbeddingsWorker: () => void calls.push("warm"),
    recentConversations: step("recent", [turn(2), turn(1)]) as StartupDeps["recentConversations"],
    refreshDeviceFingerprint: step("fingerprint", "fp1") as StartupDeps["refreshDeviceFingerprint"],
    getDeviceName: () => "Linux desktop",
    pullMemoryContext: step("pull") as StartupDeps["pullMemoryContext"],
    scheduleMemoryContextPush: step("push") as StartupDeps["scheduleMemoryContextPush"],
    refreshShapeCatalog: step("refreshShapes") as StartupDeps["refreshShapeCatalog"],
    getShapeCatalog: step("shapes", [{ name: "cat" }]) as StartupDeps["getShapeCatalog"],
    apiFetch: vi.fn(async (path: string) => {
      calls.push(`fetch ${path}`);
      return new Response(
        JSON.stringify(path === "/api/documents/titles" ? [{ id: 7, title: "Plan", type: "document" }] : {}),
      );
    }),
    ...overrides,
  };
  const sinks = {
    seedHistory: vi.fn(),
    setSignedIn: vi.fn(),
    setShapeCatalog: vi.fn(),
    setDocumentTitles: vi.fn(),
  } satisfies StartupSinks;
  return { calls, deps, sinks };
}

describe("runStartupChain", () => {
  it("runs the local chain in order and seeds the history oldest first", async () => {
    const { calls, deps, sinks } = harness(null);
    await runStartupChain(sinks, deps);
    expect(calls).toEqual(["persist", "purge", "warm", "recent(6)"]);
    expect(sinks.seedHistory).toHaveBeenCalledWith(
      [
        { role: "user", content: "q1" },
        { role: "assistant", content: "a1 [shape:cat]" },
        { role: "user", content: "q2" },
        { role: "assistant", content: "a2 [shape:cat]" },
      ],
      "a2 [shape:cat]",
    );
    expect(sinks.setSignedIn).not.toHaveBeenCalled();
  });

  it.each(["persistStorage", "purgeOldConversations", "recentConversations"] as const)(
    "ends at a failing %s, before any remote work",
    async (failing) => {
      const { calls, deps, sinks } = harness("tok", { [failing]: async () => Promise.reject(new Error("x")) });
      await runStartupChain(sinks, deps);
      expect(calls.some((c) => c.startsWith("fetch") || c.startsWith("pull"))).toBe(false);
      expect(sinks.setSignedIn).not.toHaveBeenCalled();
    },
  );

  it("signed in: registers the device, pulls memory, loads shapes and titles", async () => {
    const { calls, deps, sinks } = harness("tok");
    await runStartupChain(sinks, deps);
    await vi.waitFor(() => expect(sinks.setDocumentTitles).toHaveBeenCalled());
    await vi.waitFor(() => expect(sinks.setShapeCatalog).toHaveBeenCalledWith([{ name: "cat" }]));
    expect(sinks.setSignedIn).toHaveBeenCalledOnce();
    expect(calls).toEqual(expect.arrayContaining(["fetch /auth/device", "pull(tok)", "push", "refreshShapes(tok)"]));
    const device = vi.mocked(deps.apiFetch).mock.calls.find(([p]) => p === "/auth/device");
    expect(JSON.parse(String(device?.[1]?.body))).toEqual({ fingerprint: "fp1", name: "Linux desktop" });
    expect(sinks.setDocumentTitles).toHaveBeenCalledWith([{ id: 7, title: "Plan", type: "document" }]);
  });

  it("signed in: no fingerprint means no device call, and a non-list title answer is ignored", async () => {
    const { deps, sinks } = harness("tok", {
      refreshDeviceFingerprint: async () => "",
      apiFetch: vi.fn(async () => new Response(JSON.stringify({ error: "nope" }))),
    });
    await runStartupChain(sinks, deps);
    await vi.waitFor(() => expect(deps.apiFetch).toHaveBeenCalledWith("/api/documents/titles"));
    await new Promise((r) => setTimeout(r, 0));
    expect(vi.mocked(deps.apiFetch).mock.calls.map(([p]) => p)).toEqual(["/api/documents/titles"]);
    expect(sinks.setDocumentTitles).not.toHaveBeenCalled();
  });
});

describe("startMemoryPulls", () => {
  afterEach(() => vi.useRealTimers());

  it("pulls every 300 s and on becoming visible, only with a token, and stops when undone", async () => {
    vi.useFakeTimers();
    let token: string | null = "tok";
    const { calls, deps } = harness(null, { token: () => token });
    const stop = startMemoryPulls(deps);
    await vi.advanceTimersByTimeAsync(MEMORY_PULL_INTERVAL_MS);
    expect(calls).toEqual(["pull(tok)", "push"]);
    document.dispatchEvent(new Event("visibilitychange"));
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toHaveLength(4);
    token = null;
    await vi.advanceTimersByTimeAsync(MEMORY_PULL_INTERVAL_MS);
    expect(calls).toHaveLength(4);
    token = "tok";
    stop();
    await vi.advanceTimersByTimeAsync(MEMORY_PULL_INTERVAL_MS);
    document.dispatchEvent(new Event("visibilitychange"));
    expect(calls).toHaveLength(4);
  });
});
