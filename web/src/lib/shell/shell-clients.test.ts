import { afterEach, beforeEach, describe, expect, it } from "vitest";

import Database from "./sql";
import { open } from "./dialog";
import { readFile, readTextFile } from "./fs";
import { check } from "./updater";

type Call = { cmd: string; args: Record<string, unknown> };

// A stand-in for the shell's injected bridge: records calls, answers from a table,
// and keeps the callback registry the channels use.
function installBridge(answer: (call: Call) => unknown) {
  const calls: Call[] = [];
  const callbacks = new Map<number, (payload: unknown) => void>();
  let next = 1;
  window.__SHELL__ = {
    invoke: async (cmd, args) => {
      // The real bridge sends JSON: channels become their "__CHANNEL__:<id>" text.
      const call = { cmd, args: JSON.parse(JSON.stringify(args ?? {})) };
      calls.push(call);
      const value = answer(call);
      if (value instanceof Error) throw value.message;
      return value;
    },
    transformCallback: (fn) => {
      const id = next++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback: (id) => callbacks.delete(id),
    event: { registerListener: () => {}, unregisterListener: () => {} },
  };
  return { calls, callbacks };
}

afterEach(() => {
  delete window.__SHELL__;
});

describe("sql client", () => {
  it("loads, selects, executes and closes with the service's shapes", async () => {
    const { calls } = installBridge(({ cmd }) => {
      if (cmd === "plugin:sql|load") return "sqlite:orva.db";
      if (cmd === "plugin:sql|select") return [{ n: 1734806444999 }];
      if (cmd === "plugin:sql|execute") return [2, 17];
      return true;
    });
    const db = await Database.load("sqlite:orva.db");
    expect(await db.select("SELECT ?1 AS n", [1734806444999])).toEqual([{ n: 1734806444999 }]);
    expect(await db.execute("UPDATE t SET v = ?", ["x"])).toEqual({ rowsAffected: 2, lastInsertId: 17 });
    expect(await db.close()).toBe(true);
    expect(calls).toEqual([
      { cmd: "plugin:sql|load", args: { db: "sqlite:orva.db" } },
      { cmd: "plugin:sql|select", args: { db: "sqlite:orva.db", query: "SELECT ?1 AS n", values: [1734806444999] } },
      { cmd: "plugin:sql|execute", args: { db: "sqlite:orva.db", query: "UPDATE t SET v = ?", values: ["x"] } },
      { cmd: "plugin:sql|close", args: { db: "sqlite:orva.db" } },
    ]);
  });

  it("rejects with the service's text", async () => {
    installBridge(() => new Error('near "SELEC": syntax error'));
    await expect(Database.get("sqlite:orva.db").select("SELEC 1")).rejects.toBe('near "SELEC": syntax error');
  });
});

describe("updater client", () => {
  let bridge: ReturnType<typeof installBridge>;
  beforeEach(() => {
    bridge = installBridge(({ cmd, args }) => {
      if (cmd === "plugin:updater|check")
        return { rid: 4, currentVersion: "1.2.3", version: "1.3.0", date: "2026-12-21", body: "notes", rawJson: {} };
      if (cmd === "plugin:updater|download_and_install") {
        // The native side numbers channel messages; deliver them out of order.
        const id = Number(String(args.onEvent).replace("__CHANNEL__:", ""));
        const send = bridge.callbacks.get(id)!;
        send({ index: 1, message: { event: "Progress", data: { chunkLength: 10 } } });
        send({ index: 0, message: { event: "Started", data: { contentLength: 10 } } });
        send({ index: 2, message: { event: "Finished" } });
        return null;
      }
      return null;
    });
  });

  it("turns the record into an update that installs through its rid with ordered progress", async () => {
    const update = await check();
    expect(update).not.toBeNull();
    expect(update!.version).toBe("1.3.0");
    expect(update!.rid).toBe(4);
    const events: string[] = [];
    await update!.downloadAndInstall((e) => events.push(e.event));
    expect(events).toEqual(["Started", "Progress", "Finished"]);
    const sent = bridge.calls.find((c) => c.cmd === "plugin:updater|download_and_install")!;
    expect(sent.args.rid).toBe(4);
    expect(String(sent.args.onEvent)).toMatch(/^__CHANNEL__:\d+$/);
    await update!.close();
    expect(bridge.calls.at(-1)).toEqual({ cmd: "plugin:resources|close", args: { rid: 4 } });
  });

  it("answers null when nothing newer is published", async () => {
    installBridge(() => null);
    expect(await check()).toBeNull();
  });
});

describe("dialog and fs clients", () => {
  it("passes the options and decodes the answered bytes", async () => {
    const { calls } = installBridge(({ cmd }) => {
      if (cmd === "plugin:dialog|open") return "/home/ada/notes.txt";
      return [0x68, 0xc3, 0xa9, 0x21];
    });
    expect(await open({ filters: [{ name: "Text", extensions: ["txt"] }] })).toBe("/home/ada/notes.txt");
    expect(calls[0]).toEqual({
      cmd: "plugin:dialog|open",
      args: { options: { filters: [{ name: "Text", extensions: ["txt"] }] } },
    });
    expect(await readTextFile("/home/ada/notes.txt")).toBe("hé!");
    expect(await readFile("/home/ada/notes.txt")).toEqual(Uint8Array.from([0x68, 0xc3, 0xa9, 0x21]));
    expect(calls[1]).toEqual({ cmd: "plugin:fs|read_text_file", args: { path: "/home/ada/notes.txt", options: {} } });
  });

  it("decodes another requested encoding", async () => {
    installBridge(() => [0xe9]);
    expect(await readTextFile("/x", { encoding: "latin1" })).toBe("é");
  });
});
