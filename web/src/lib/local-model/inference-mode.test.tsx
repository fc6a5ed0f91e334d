import { act, render, screen } from "@testing-library/react";
import { renderToString } from "react-dom/server";
import { endSession, saveSession } from "../session-keys.ts";
import {
  INFERENCE_MODE_KEY,
  localModelId,
  resolveInferenceMode,
  setInferenceMode,
  useInferenceMode,
} from "./inference-mode.ts";

const LOCAL = "local:Llama-3.2-1B-Instruct-q4f16_1-MLC";

describe("resolveInferenceMode", () => {
  it.each([
    // stored, signed in, resolved
    [LOCAL, false, LOCAL],
    [LOCAL, true, LOCAL],
    ["or:mistral-small", false, "gemini"],
    ["or:mistral-small", true, "or:mistral-small"],
    ["gemini", true, "gemini"],
    [null, true, "claude"],
    [null, false, "gemini"],
    ["claude", true, "claude"],
    ["something else", true, "claude"],
    ["something else", false, "gemini"],
  ])("%s, signed in %s: %s", (stored, signedIn, expected) => {
    expect(resolveInferenceMode(stored, signedIn)).toBe(expected);
  });

  it("reads the session from web storage when not told", () => {
    expect(resolveInferenceMode("or:x")).toBe("gemini");
    localStorage.setItem("orva_token", "t");
    expect(resolveInferenceMode("or:x")).toBe("or:x");
  });
});

function ModeLabel({ name }: { name: string }) {
  return <span data-testid={name}>{useInferenceMode()}</span>;
}

describe("useInferenceMode", () => {
  it("follows setInferenceMode in every user of the page at once", () => {
    render(
      <>
        <ModeLabel name="picker" />
        <ModeLabel name="talk" />
      </>,
    );
    expect(screen.getByTestId("picker")).toHaveTextContent("gemini");

    act(() => setInferenceMode(LOCAL));
    expect(localStorage.getItem(INFERENCE_MODE_KEY)).toBe(LOCAL);
    expect(screen.getByTestId("picker")).toHaveTextContent(LOCAL);
    expect(screen.getByTestId("talk")).toHaveTextContent(LOCAL);
  });

  it("follows sign-in and sign-out", () => {
    localStorage.setItem(INFERENCE_MODE_KEY, "or:mistral-small");
    render(<ModeLabel name="talk" />);
    expect(screen.getByTestId("talk")).toHaveTextContent("gemini");
    act(() => saveSession("access", "refresh"));
    expect(screen.getByTestId("talk")).toHaveTextContent("or:mistral-small");
    act(() => endSession());
    expect(screen.getByTestId("talk")).toHaveTextContent("gemini");
  });

  it("answers claude while rendered on a server", () => {
    localStorage.setItem(INFERENCE_MODE_KEY, LOCAL);
    expect(renderToString(<ModeLabel name="ssr" />)).toContain("claude");
  });
});

it.each([
  [LOCAL, "Llama-3.2-1B-Instruct-q4f16_1-MLC"],
  ["or:local:x", null],
  ["gemini", null],
  ["claude", null],
])("localModelId(%s) is %s", (mode, id) => {
  expect(localModelId(mode)).toBe(id);
});
