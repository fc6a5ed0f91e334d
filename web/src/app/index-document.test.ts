import { readFileSync } from "node:fs";
import path from "node:path";

// The inline listeners of /index.html, run as the document runs them.
const html = readFileSync(path.resolve(__dirname, "../../index.html"), "utf8");
const inline = /<script>([\s\S]*?)<\/script>/.exec(html)![1]!;

describe("the document's error listeners", () => {
  beforeEach(() => {
    document.body.innerHTML = '<div id="root"><p>page</p></div>';
    window.eval(inline);
  });

  it("shows an error's text as text, never as markup", () => {
    const markup = "<img src=x onerror=alert(1)>";
    window.dispatchEvent(new ErrorEvent("error", { message: markup, filename: "app.js", lineno: 7 }));
    expect(document.body.querySelector("img")).toBeNull();
    expect(document.getElementById("root")).toBeNull();
    const box = document.body.firstElementChild as HTMLElement;
    expect(box.textContent).toBe(`JS ERROR:\n\n${markup} at app.js:7`);
    expect(box.style.color).toBe("rgb(255, 136, 136)");
    expect(box.style.whiteSpace).toBe("pre-wrap");
  });

  it("shows a rejection's stack, or its reason as text", () => {
    const reason = new Error("boom");
    const event = new Event("unhandledrejection") as Event & { reason?: unknown };
    event.reason = reason;
    window.dispatchEvent(event);
    expect(document.body.textContent).toBe(`UNHANDLED REJECTION:\n\n${reason.stack}`);
    const plain = new Event("unhandledrejection") as Event & { reason?: unknown };
    plain.reason = "<b>no</b>";
    window.dispatchEvent(plain);
    expect(document.body.textContent).toBe("UNHANDLED REJECTION:\n\n<b>no</b>");
    expect(document.body.querySelector("b")).toBeNull();
  });
});
