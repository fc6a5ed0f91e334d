import { render, screen } from "@testing-library/react";
import { App } from "./app.tsx";

test("renders the heading", () => {
  render(<App />);
  expect(screen.getByRole("heading", { name: "Orva" })).toBeInTheDocument();
});
