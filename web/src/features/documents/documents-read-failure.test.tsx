import { render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import DocumentsPage from "./documents-page.tsx";

vi.mock("../../lib/storage/db.ts", async (original) => ({
  ...(await original<typeof import("../../lib/storage/db.ts")>()),
  listDocuments: vi.fn(async () => {
    throw new Error("disk gone");
  }),
}));

it("a store that cannot be read shows the failure in place of the list, its count and its controls", async () => {
  localStorage.setItem("orva_token", "t");
  render(
    <MemoryRouter>
      <DocumentsPage />
    </MemoryRouter>,
  );
  expect(await screen.findByRole("alert")).toHaveTextContent("Could not load documents. (Error: disk gone)");
  expect(screen.queryByRole("button", { name: "New Document" })).toBeNull();
  expect(screen.queryByRole("searchbox")).toBeNull();
  expect(screen.queryByText(/documents?$/)).toBeNull();
});
