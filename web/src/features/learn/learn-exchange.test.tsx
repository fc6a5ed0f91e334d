import "fake-indexeddb/auto";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useStandIn } from "../../../test-support/stand-in.ts";

const { standIn, ready } = useStandIn();
const main = () => standIn().main;
let Page: typeof import("./learn-page.tsx").default;
let metadata: typeof import("../../lib/storage/metadata.ts");
let exchange: typeof import("./exchange.ts");

beforeAll(async () => {
  await ready;
  Page = (await import("./learn-page.tsx")).default;
  metadata = await import("../../lib/storage/metadata.ts");
  exchange = await import("./exchange.ts");
});

const now = Date.now();
function mine(reps = 1) {
  return {
    id: "deck-mine",
    title: "Capitals of mine",
    subtitle: "hand made",
    createdAt: now,
    cards: [
      {
        question: { id: "q-1", kind: "short", prompt: "Capital of Peru?", answer: "lima" },
        review: { ef: 2.5, reps, intervalDays: 1, dueAtMs: now + 86_400_000 },
      },
    ],
  };
}
async function show(decks: unknown[], signedIn = true) {
  await metadata.setMetadata("learn_decks", JSON.stringify(decks));
  await metadata.setMetadata("learn_published_ids", "");
  await metadata.setMetadata("learn_credentials", "");
  if (signedIn) localStorage.setItem("orva_token", main().issueTokens({ user: "user-1" }).access_token);
  render(<Page />);
  return (await screen.findByRole("heading", { name: (decks[0] as { title: string }).title })).closest("li")!;
}
const tab = (name: RegExp) => fireEvent.click(screen.getByRole("tab", { name }));

describe("the library", () => {
  it("imports a pasted share code and refuses one with its prefix in lower case", async () => {
    await show([mine()]);
    const code = exchange.encodeShareCode({ ...mine(), title: "Mini" } as never);
    tab(/Library/);
    const box = screen.getByRole("textbox", { name: "Import from code" });
    fireEvent.change(box, { target: { value: code.replace("ORVALEARN1:", "orvalearn1:") } });
    fireEvent.click(screen.getByRole("button", { name: "Import deck" }));
    expect(screen.getByText("That code couldn't be read. Check it was copied in full.")).toBeInTheDocument();
    fireEvent.change(box, { target: { value: code } });
    fireEvent.click(screen.getByRole("button", { name: "Import deck" }));
    expect(await screen.findByText("Imported “Mini” (1 cards).")).toBeInTheDocument();
    expect(box).toHaveValue("");
    await waitFor(async () => expect(JSON.parse(await metadata.getMetadata("learn_decks"))).toHaveLength(2));
  });

  it("imports a catalogue deck under its own id once, and installs a community deck", async () => {
    // Someone else's deck on the marketplace.
    localStorage.setItem("orva_token", main().issueTokens({ user: "user-2" }).access_token);
    const { id } = await exchange.publishMarketplaceDeck({
      title: "Shared verbs",
      questions: mine().cards.map((c) => c.question) as never,
    });
    await show([mine()]);
    tab(/Library/);
    const tile = document.querySelector('[data-catalog="cat-science-basics"]') as HTMLElement;
    fireEvent.click(within(tile).getByRole("button", { name: "Import" }));
    await screen.findByRole("heading", { name: "Science Basics" });
    tab(/Library/);
    expect(
      within(document.querySelector('[data-catalog="cat-science-basics"]') as HTMLElement).getByText("Imported"),
    ).toBeInTheDocument();
    const community = (await screen.findByText("Shared verbs")).closest("li")!;
    expect(within(community).getByText("0 installs")).toBeInTheDocument();
    fireEvent.click(within(community).getByRole("button", { name: "Install" }));
    await screen.findByRole("heading", { name: "Shared verbs" });
    expect(main().calls("GET", `/marketplace/decks/${id}`)).toHaveLength(1);
  });
});

describe("publishing and credentials", () => {
  it("publishes a deck, and a withdrawal the marketplace no longer knows still forgets it", async () => {
    const card = await show([mine(0)]);
    fireEvent.click(within(card).getByRole("button", { name: "Publish to community" }));
    expect(await within(card).findByText("Published to the community.")).toBeInTheDocument();
    const [sent] = main().calls("POST", "/marketplace/decks");
    expect(sent!.json).toEqual({
      title: "Capitals of mine",
      description: "hand made",
      questions: [mine().cards[0]!.question],
    });
    main().marketplace.clear();
    fireEvent.click(within(card).getByRole("button", { name: "Unpublish" }));
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Yes" }));
    expect(await within(card).findByText("Removed from the community.")).toBeInTheDocument();
    await waitFor(async () => expect(await metadata.getMetadata("learn_published_ids")).toBe("{}"));
  });

  it("offers a mastered deck its credential, keeps a failed attempt's outcome, and shows one earned", async () => {
    const card = await show([mine(1)]);
    main().script("POST", "/credentials/issue", { status: 502, body: "credentials not configured" });
    fireEvent.click(within(card).getByRole("button", { name: "Earn your credential" }));
    expect(await within(card).findByText("Verifiable credentials are coming soon with Velmi.")).toBeInTheDocument();
    fireEvent.click(within(card).getByRole("button", { name: "Earn your credential" }));
    expect(await within(card).findByText("Credential earned")).toBeInTheDocument();
    expect(main().credentials).toEqual([
      { user: "user-1", skill: "Capitals of mine", level: "Mastered", score: 1, evidence: "Capitals of mine" },
    ]);
    const link = within(card).getByRole("link", { name: "View credential" });
    expect(link.getAttribute("href")).toMatch(/\/verify\/urn%3Avc%3A1$/);
    expect(link).toHaveAttribute("rel", "noopener noreferrer");
    expect(JSON.parse(await metadata.getMetadata("learn_credentials"))["deck-mine"]).toMatchObject({
      status: "earned",
      vcId: "urn:vc:1",
    });
  });

  it("asks for sign-in without calling when signed out", async () => {
    const card = await show([mine(1)], false);
    fireEvent.click(within(card).getByRole("button", { name: "Earn your credential" }));
    expect(await within(card).findByText("Sign in to earn a verifiable credential.")).toBeInTheDocument();
    expect(main().calls("POST", "/credentials/issue")).toHaveLength(0);
    fireEvent.click(within(card).getByRole("button", { name: "Publish to community" }));
    expect(within(card).getByText("Sign in to publish decks to the community.")).toBeInTheDocument();
  });
});

describe("generating", () => {
  it("adds the service's deck, and reads a 400 as a topic too vague", async () => {
    await show([mine()]);
    tab(/Create/);
    const topic = screen.getByLabelText("Topic");
    main().script("POST", "/learn/generate-deck", { status: 400, body: "vague" });
    fireEvent.change(topic, { target: { value: "stuff" } });
    fireEvent.click(screen.getByRole("button", { name: "Generate deck" }));
    expect(await screen.findByText("Couldn't build a deck from that — try a more specific topic.")).toBeInTheDocument();
    fireEvent.change(topic, { target: { value: "Volcanoes" } });
    fireEvent.click(screen.getByRole("button", { name: "5" }));
    fireEvent.click(screen.getByRole("button", { name: "Generate deck" }));
    const card = (await screen.findByRole("heading", { name: "Volcanoes basics" })).closest("li")!;
    expect(within(card).getByText("Volcanoes · 5 cards")).toBeInTheDocument();
  });
});
