import "fake-indexeddb/auto";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { useStandIn } from "../../../test-support/stand-in.ts";
import { fitView, graphFromMemory, nodeAt, stepLayout, type GraphNode, type MemoryInputs } from "./memory-graph.ts";

const empty: MemoryInputs = { profile: {}, entities: [], relationships: [], turns: 0, persona: "" };
const entity = (id: string, type = "topic", confidence = 0.5) => ({
  id,
  type,
  name: id.toUpperCase(),
  confidence,
  createdAt: 0,
});
const rel = (fromId: string, toId: string, weight: number) => ({
  key: `${fromId}-${toId}`,
  fromId,
  toId,
  type: "knows",
  weight,
  updatedAt: 0,
});
const node = (id: string, x: number, y: number, extra: Partial<GraphNode> = {}): GraphNode => ({
  id,
  label: id,
  kind: "topic",
  x,
  y,
  vx: 0,
  vy: 0,
  r: 10,
  ...extra,
});

describe("the memory graph", () => {
  it("keeps twelve facts, sizes entities by their relationships and links only strong ones", () => {
    const profile = Object.fromEntries([
      ["name", "Ada"],
      ...Array.from({ length: 13 }, (_, i) => [`fact_${i}`, `value ${i}`]),
    ]);
    const entities = [entity("lone"), entity("hub", "Person", 0.9), entity("b", "City"), entity("c", "Brand")];
    const relationships = [rel("hub", "b", 10), rel("hub", "c", 10), rel("b", "c", 1.4)];
    const { nodes, edges } = graphFromMemory({ ...empty, profile, entities, relationships }, 0, 0);
    expect(nodes[0]).toMatchObject({ id: "self", label: "Ada", fixed: true, x: 0, y: 0 });
    const facts = nodes.filter((n) => n.kind === "profile");
    expect(facts.map((f) => f.id)).toEqual(Array.from({ length: 12 }, (_, i) => `profile:fact_${i}`));
    expect(facts[0]).toMatchObject({ sublabel: "fact", label: "value 0" });
    const byId = Object.fromEntries(nodes.map((n) => [n.id, n]));
    expect([byId.hub!.r, byId.b!.r, byId.lone!.r]).toEqual([20, 20, 11]);
    expect([byId.hub!.kind, byId.b!.kind, byId.c!.kind, byId.lone!.kind]).toEqual(["person", "place", "org", "topic"]);
    // Ordered by weight: hub (20), b (11.4), c (11.4), then the entity without relationships.
    expect(nodes.slice(13).map((n) => n.id)).toEqual(["hub", "b", "c", "lone"]);
    const between = edges.filter((e) => e.a !== "self");
    expect(between).toEqual([
      { a: "hub", b: "b", strength: 0.6 },
      { a: "hub", b: "c", strength: 0.6 },
    ]);
    expect(edges.find((e) => e.b === "hub")!.strength).toBeCloseTo(0.85);
  });

  it("keeps twenty entities, caps the conversations and takes a long enough first sentence", () => {
    const entities = Array.from({ length: 25 }, (_, i) => entity(`e${i}`));
    const { nodes } = graphFromMemory({ ...empty, entities, turns: 150, persona: "Likes tea. Works late." }, 0, 0);
    expect(nodes.filter((n) => n.id.startsWith("e"))).toHaveLength(20);
    expect(nodes.find((n) => n.id === "stat:turns")!.label).toBe("100 conversations");
    expect(nodes.find((n) => n.id === "stat:persona")!.label).toBe("Likes tea");
    const short = graphFromMemory({ ...empty, turns: 1, persona: "Hi. Loves maps." }, 0, 0);
    expect(short.nodes.map((n) => n.id)).toEqual(["self", "stat:turns"]);
    const long = graphFromMemory({ ...empty, persona: `${"a".repeat(40)}! more` }, 0, 0);
    expect(long.nodes[1]!.label).toBe(`${"a".repeat(36)}…`);
  });

  it("is empty for the user alone", () => {
    expect(graphFromMemory(empty, 0, 0).nodes).toEqual([]);
    expect(graphFromMemory({ ...empty, profile: { name: "Ada" }, persona: "Hi." }, 0, 0).nodes).toEqual([]);
  });

  it("pushes two nodes on one point apart as if one unit away, and never moves the user", () => {
    const nodes = [node("self", 0, 0, { fixed: true }), node("a", 50, 50), node("b", 50, 50)];
    stepLayout(nodes, [], 0, 0);
    expect(nodes[0]).toMatchObject({ x: 0, y: 0, vx: 0, vy: 0 });
    const [, a, b] = nodes;
    expect(Number.isFinite(a!.x) && Number.isFinite(b!.x)).toBe(true);
    expect(Math.abs(a!.x - b!.x)).toBeCloseTo(2 * 2600 * 0.85, 0);
  });

  it("pulls the ends of a stretched edge together and pushes a squeezed one apart", () => {
    const far = [node("self", 0, 0, { fixed: true }), node("a", 1000, 0)];
    stepLayout(far, [{ a: "self", b: "a", strength: 1 }], 0, 0);
    expect(far[1]!.x).toBeLessThan(1000 - 1000 * 0.007 * 0.85);
    const near = [node("self", 0, 0, { fixed: true }), node("a", 100, 0)];
    const alone = [node("self", 0, 0, { fixed: true }), node("a", 100, 0)];
    stepLayout(near, [{ a: "self", b: "a", strength: 1 }], 0, 0);
    stepLayout(alone, [], 0, 0);
    expect(near[1]!.x).toBeGreaterThan(alone[1]!.x);
  });

  it("fits the nodes, never enlarging, and finds the hovered node through the camera", () => {
    expect(fitView([], 800, 600)).toEqual({ scale: 1, tx: 0, ty: 0 });
    const close = [node("a", 0, 0), node("b", 10, 0)];
    expect(fitView(close, 800, 600).scale).toBe(1);
    const wide = [node("a", -1000, 0), node("b", 1000, 0)];
    const view = fitView(wide, 800, 600);
    expect(view.scale).toBeCloseTo((800 / (2000 + 76)) * 0.88);
    // Node b sits at screen x = 1000 × scale + tx.
    const bx = 1000 * view.scale + view.tx;
    expect(nodeAt(wide, view, bx + 19 * view.scale, view.ty)?.id).toBe("b");
    expect(nodeAt(wide, view, bx + 21 * view.scale, view.ty)).toBeNull();
  });
});

describe("the missions view", () => {
  const { standIn, ready } = useStandIn();
  let Page: typeof import("./explore-page.tsx").default;
  beforeAll(async () => {
    await ready;
    Page = (await import("./explore-page.tsx")).default;
  });
  const mission = {
    id: "m/1",
    title: "Park cleanup",
    description: "Saturday",
    status: "active",
    difficultyLevel: "beginner",
    currentParticipants: 3,
    maxParticipants: 10,
    estimatedDuration: 2,
    location: "Lisbon",
    missionType: "civic",
  };

  it("asks for the three lists once, shows them, and encodes mission ids in links", async () => {
    const main = standIn().main;
    localStorage.setItem("orva_token", main.issueTokens({ user: "user-1" }).access_token);
    main.route("GET", "/missions/velmi/list", () => ({ status: 200, body: { data: [mission] } }));
    main.route("GET", "/missions/velmi/mine", () => ({ status: 500, body: "down" }));
    main.route("GET", "/missions/velmi/matches", () => ({
      status: 200,
      body: { matches: [{ mission, matchScore: 87, reasons: ["near you", "weekends", "third"] }] },
    }));
    render(
      <MemoryRouter>
        <Page />
      </MemoryRouter>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Missions" }));
    const link = await screen.findByRole("link", { name: /Park cleanup/ });
    expect(link).toHaveAttribute("href", "/missions/m%2F1");
    expect(link).toHaveTextContent("3/10 participants · 2h · Lisbon");
    expect(screen.getByRole("button", { name: "All (1)" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "For You (1)" }));
    expect(screen.getByRole("link", { name: /87% match/ })).not.toHaveTextContent("third");
    fireEvent.click(screen.getByRole("button", { name: "My" }));
    expect(await screen.findByText("No missions yet")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Graph" }));
    fireEvent.click(screen.getByRole("button", { name: "Missions" }));
    await screen.findByText("Park cleanup");
    for (const path of ["list", "mine", "matches"])
      expect(main.calls("GET", `/missions/velmi/${path}`)).toHaveLength(1);
  });

  it("asks again on the next opening after a failure, and sends a visitor to sign in", async () => {
    const main = standIn().main;
    const view = render(
      <MemoryRouter>
        <Page />
      </MemoryRouter>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Missions" }));
    expect(screen.getByRole("link", { name: "Sign in" })).toHaveAttribute("href", "/signin");
    view.unmount();
    localStorage.setItem("orva_token", main.issueTokens({ user: "user-1" }).access_token);
    main.script("GET", "/missions/velmi/list", { drop: true });
    render(
      <MemoryRouter>
        <Page />
      </MemoryRouter>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Missions" }));
    await waitFor(() => expect(main.calls("GET", "/missions/velmi/list")).toHaveLength(1));
    await waitFor(() => expect(screen.queryByRole("list", { busy: true })).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "People" }));
    expect(screen.getByText("Coming soon")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Missions" }));
    await waitFor(() => expect(main.calls("GET", "/missions/velmi/list")).toHaveLength(2));
  });
});
