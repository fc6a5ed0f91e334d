import { fireEvent, render, screen } from "@testing-library/react";
import { MarkdownContent, safeUrl } from "./markdown-content.tsx";

function renderMarkdown(content: string) {
  return render(<MarkdownContent content={content} className="doc" />).container;
}

describe("markdown content", () => {
  it("shows raw HTML as literal text and runs none of it", () => {
    const box = renderMarkdown('Before <script>window.ran = 1</script> <img src=x onerror="window.ran = 2"> after');
    expect(box.querySelector("script, img")).toBeNull();
    expect(box.textContent).toContain("<script>window.ran = 1</script>");
    expect(box.textContent).toContain('<img src=x onerror="window.ran = 2">');
    expect((window as { ran?: number }).ran).toBeUndefined();
  });

  it.each([
    ["https://example.com/a?b=c", "https://example.com/a?b=c"],
    ["http://example.com", "http://example.com"],
    ["mailto:someone@example.com", "mailto:someone@example.com"],
    ["/documents/doc-1", "/documents/doc-1"],
    ["notes.md#part:two", "notes.md#part:two"],
    ["./a:b", "./a:b"],
    ["javascript:alert(1)", ""],
    ["JavaScript:alert(1)", ""],
    ["data:text/html;base64,PHNjcmlwdD4=", ""],
    ["vbscript:msgbox", ""],
    ["irc://irc.example.net/chan", ""],
    ["file:///etc/passwd", ""],
  ])("address %s becomes %j", (address, kept) => {
    expect(safeUrl(address)).toBe(kept);
  });

  it("empties unsafe link and image addresses in the rendered document", () => {
    const box = renderMarkdown(
      "[bad](javascript:alert(1)) [good](https://example.com) ![pic](javascript:void(0)) <https://auto.example>",
    );
    const hrefs = [...box.querySelectorAll("a")].map((a) => [a.textContent, a.getAttribute("href")]);
    expect(hrefs).toEqual([
      ["bad", ""],
      ["good", "https://example.com"],
      ["https://auto.example", "https://auto.example"],
    ]);
    expect(box.querySelector("img")!.hasAttribute("src")).toBe(false);
    expect(box.querySelector("img")!.getAttribute("alt")).toBe("pic");
    expect(box.querySelector("a")!.getAttribute("target")).toBeNull();
  });

  it("draws a task list's boxes ticked as written and keeps them so when clicked", () => {
    renderMarkdown("- [x] done\n- [ ] open");
    const boxes = screen.getAllByRole("checkbox") as HTMLInputElement[];
    expect(boxes.map((b) => b.checked)).toEqual([true, false]);
    boxes.forEach((b) => fireEvent.click(b));
    expect(boxes.map((b) => b.checked)).toEqual([true, false]);
    expect(boxes.every((b) => b.readOnly)).toBe(true);
  });

  it("renders the flavoured parts inside one block that carries the class", () => {
    const box = renderMarkdown("| a | b |\n|---|---|\n| 1 | 2 |\n\n~~gone~~ and ~one~\n\n## Label");
    expect(box.children).toHaveLength(1);
    expect(box.firstElementChild).toHaveClass("doc");
    expect(box.querySelectorAll("td")).toHaveLength(2);
    expect([...box.querySelectorAll("del")].map((d) => d.textContent)).toEqual(["gone", "one"]);
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("Label");
  });
});
