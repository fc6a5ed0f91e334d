import { configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { eventually, useStandIn } from "../../../test-support/stand-in.ts";
import { makeVariant } from "../../../test-support/stand-in-server.mjs";
import { FACEBOOK_FOLD, appendedLength, resolveCaption } from "./publish-captions.ts";

// Every wait here is a round to the stand-in, which a loaded machine can slow well past a second.
configure({ asyncUtilTimeout: 10_000 });

const { standIn, ready } = useStandIn();
let AdStudioStoreProvider: typeof import("./studio-store.tsx").AdStudioStoreProvider;
let useAdStudioStore: typeof import("./studio-store.tsx").useAdStudioStore;
let ReviewPanel: typeof import("./review-page.tsx").ReviewPanel;
let PublishPanel: typeof import("./publish-page.tsx").PublishPanel;

beforeAll(async () => {
  await ready;
  ({ AdStudioStoreProvider, useAdStudioStore } = await import("./studio-store.tsx"));
  ({ ReviewPanel } = await import("./review-page.tsx"));
  ({ PublishPanel } = await import("./publish-page.tsx"));
});

let asked: string[];
beforeEach(() => {
  asked = [];
  vi.spyOn(window, "confirm").mockImplementation((q) => (asked.push(String(q)), true));
  vi.spyOn(window, "alert").mockImplementation(() => {});
  const tokens = standIn().main.issueTokens({ user: "admin-1", admin: true });
  localStorage.setItem("orva_token", tokens.access_token);
});

// As the studio's frame does: the page shows once the root has arrived.
function Loaded({ children }: { children: React.ReactNode }) {
  return useAdStudioStore().rootLoading ? null : children;
}

function inStore(ui: React.ReactElement) {
  return render(
    <AdStudioStoreProvider>
      <Loaded>{ui}</Loaded>
    </AdStudioStoreProvider>,
  );
}

const card = (id: string) => document.querySelector<HTMLElement>(`[data-variant="${id}"]`)!;

test("a publish that failed on TikTok is retried on TikTok alone", async () => {
  const studio = standIn().main.studio;
  studio.variants = [makeVariant(1, { postCaptions: { tiktok: "tt words" } })];
  studio.failPublish.add("tiktok");
  inStore(<ReviewPanel />);
  fireEvent.click(await screen.findByRole("button", { name: "Publish" }));
  expect(asked).toEqual(['Publish "Variant 1" now?\nTikTok posts privately; Instagram and Facebook are PUBLIC.']);
  await within(card("v-0001")).findByRole("button", { name: "Failed — retry" });
  expect(studio.posts.map((p) => p.platform).sort()).toEqual(["facebook", "instagram"]);
  expect(studio.approvals["v-0001"]).toBeUndefined(); // approved only once every post is out

  studio.failPublish.clear();
  fireEvent.click(within(card("v-0001")).getByRole("button", { name: "Failed — retry" }));
  await within(card("v-0001")).findByRole("button", { name: "Published ✓" });
  expect(studio.posts.slice(2)).toEqual([
    expect.objectContaining({ platform: "tiktok", caption: "tt words", mediaUrl: makeVariant(1).mp4.vertical }),
  ]);
  await eventually(() => studio.approvals["v-0001"] === "approved");
});

test("a variant without a public video is not published", async () => {
  const studio = standIn().main.studio;
  studio.variants = [makeVariant(1, { mp4: { vertical: "/tmp/render.mp4" } })];
  inStore(<ReviewPanel />);
  fireEvent.click(await screen.findByRole("button", { name: "Publish" }));
  expect(window.alert).toHaveBeenCalledWith(
    "This variant has no public video URL yet — re-generate so it uploads to GCS.",
  );
  expect(asked).toEqual([]);
  expect(standIn().main.calls("POST", "/ad-studio/publish")).toHaveLength(0);
});

describe("re-publishing keeps the old post until the new one is out", () => {
  function livePost() {
    const studio = standIn().main.studio;
    studio.variants = [makeVariant(1)];
    studio.approvals = { "v-0001": "approved" };
    studio.published = {
      "v-0001": {
        platforms: ["instagram"],
        postIds: [
          { platform: "instagram", id: "ig-old", ayrshareId: "ayr-old", postUrl: "https://social.example/ig/old" },
        ],
      },
    };
    return studio;
  }
  const instagramRow = () => document.querySelector<HTMLElement>('[data-platform="instagram"]')!;
  const republish = async () => (await screen.findAllByRole("button", { name: "Re-publish" }))[0]!;

  test("a failed re-publish forgets nothing", async () => {
    const studio = livePost();
    studio.failPublish.add("instagram");
    inStore(<PublishPanel />);
    fireEvent.click(await republish());
    expect(asked[0]).toMatch(
      /^Re-publish "Variant 1" to instagram as PUBLIC\?\n\ninstagram posts can't be deleted via API/,
    );
    await within(instagramRow()).findByText("error 502");
    expect(standIn().main.calls("POST", "/ad-studio/forget")).toHaveLength(0);
    expect(studio.published["v-0001"]!.postIds.map((p) => p.ayrshareId)).toEqual(["ayr-old"]);
  });

  test("a successful one posts first, then forgets the old post alone", async () => {
    const studio = livePost();
    inStore(<PublishPanel />);
    fireEvent.click(await republish());
    await within(instagramRow()).findByText("live ✓");
    const order = standIn()
      .main.requests.filter((r) => r.method === "POST")
      .map((r) => r.pathname);
    expect(order).toEqual(["/ad-studio/publish", "/ad-studio/forget"]);
    expect(studio.forgets).toEqual([{ variantId: "v-0001", platform: "instagram", ayrshareId: "ayr-old" }]);
    expect(studio.published["v-0001"]!.platforms).toEqual(["instagram"]);
    expect(studio.published["v-0001"]!.postIds.map((p) => p.ayrshareId)).toEqual([studio.posts[0]!.ayrshareId]);
    // The new post's address from the reply is the one linked.
    expect(within(instagramRow()).getByRole("link", { name: "view ↗" })).toHaveAttribute(
      "href",
      expect.stringMatching(/^https:\/\/social\.example\/instagram\//),
    );
  });

  test("the unpublish question names only the platforms this studio posts to", async () => {
    livePost();
    inStore(<PublishPanel />);
    fireEvent.click(await screen.findByRole("button", { name: "Unpublish" }));
    expect(asked[0]).toBe(
      'Unpublish "v-0001"? Deletes from Facebook. Instagram & TikTok posts can\'t be removed via API — delete those in the app.',
    );
    await waitFor(() =>
      expect(window.alert).toHaveBeenCalledWith(
        "Could not delete via API (likely Instagram/TikTok). Remove the post directly in the app.",
      ),
    );
    expect(standIn().main.studio.unpublished).toEqual(["ayr-old"]);
  });
});

describe("captions", () => {
  const variant = makeVariant(7, { title: "Title", postCaptions: { facebook: "fb words" } });
  test.each([
    ["an edit wins", { "v-0007:facebook": "edited" }, "facebook", "edited"],
    ["an emptied edit stays empty", { "v-0007:facebook": "" }, "facebook", ""],
    ["the platform's own caption", {}, "facebook", "fb words"],
    ["else the title", {}, "tiktok", "Title"],
  ] as const)("%s", (_name, edits, platform, caption) => {
    expect(resolveCaption(edits, variant, platform)).toBe(caption);
  });
  test("without title or caption the script", () => {
    expect(resolveCaption({}, makeVariant(2, { title: "" }), "instagram")).toBe(makeVariant(2).script);
  });
  test.each([
    [100, 30, 131, true],
    [90, 30, 121, false],
    [94, 30, 125, false],
  ])("a caption of %i with a link of %i counts %i", (caption, link, count, past) => {
    expect(appendedLength("c".repeat(caption), "l".repeat(link))).toBe(count);
    expect(count > FACEBOOK_FOLD).toBe(past);
  });

  test("the page counts the link it will append and sends the edited caption alone", async () => {
    const studio = standIn().main.studio;
    studio.variants = [makeVariant(1, { postCaptions: { facebook: "c".repeat(100) } })];
    studio.approvals = { "v-0001": "approved" };
    studio.settings = { fb_link: "https://orva.example/download/abc" }; // 33 characters
    inStore(<PublishPanel />);
    const fold = await screen.findByText((_, el) => el?.hasAttribute("data-fold") ?? false);
    expect(fold).toHaveTextContent(/appended · 134 chars — likely past Facebook’s “See more”/);
    fireEvent.change(screen.getByRole("textbox", { name: "Facebook (public)" }), { target: { value: "short" } });
    expect(fold).toHaveTextContent(/appended · 39 chars — fits above the fold ✓/);
    fireEvent.click(screen.getByRole("button", { name: "Post to facebook" }));
    await screen.findByText("live ✓");
    expect(studio.posts).toEqual([expect.objectContaining({ platform: "facebook", caption: "short" })]);
  });
});
