import { fireEvent, render, screen } from "@testing-library/react";
import { EmptyState } from "./empty-state.tsx";

describe("empty state", () => {
  it("shows a title alone with neither description nor button", () => {
    const { container } = render(<EmptyState title="Nothing yet" />);
    expect(container.querySelectorAll("p")).toHaveLength(1);
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("shows the description and an action that calls back", () => {
    const onClick = vi.fn();
    render(<EmptyState title="No documents" description="Ask Orva to write one." action={{ label: "New", onClick }} />);
    expect(screen.getByText("Ask Orva to write one.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "New" }));
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});
