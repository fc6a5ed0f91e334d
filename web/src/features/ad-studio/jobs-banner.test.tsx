import { act, render, screen } from "@testing-library/react";
import { AdStudioStoreProvider } from "./studio-store.tsx";
import { JOBS_POLL_MS, JobsBanner, jobProgress } from "./jobs-banner.tsx";
import { listJobs, listVariants, type GenerationJob } from "./studio-api.ts";

vi.mock("./studio-api.ts", async (original) => ({
  ...(await original<typeof import("./studio-api.ts")>()),
  listJobs: vi.fn(),
  listVariants: vi.fn(async () => []),
  listApprovals: vi.fn(async () => ({})),
  listPublishes: vi.fn(async () => ({})),
  listSettings: vi.fn(async () => ({})),
}));

const job = (patch: Partial<GenerationJob>): GenerationJob => ({
  id: "j1",
  status: "running",
  total: 10,
  completed: 0,
  ...patch,
});

describe("progress", () => {
  test.each([
    [job({ total: 10, completed: 4 }), 40],
    [job({ total: 10, completed: 12 }), 100],
    [job({ total: 0, completed: 0 }), 0],
    [job({ total: 0, completed: 3 }), 100],
    [job({ status: "done", total: 10, completed: 2 }), 100],
  ])("%o is %i %", (j, percent) => expect(jobProgress(j)).toBe(percent));
});

async function tick(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.mocked(listJobs).mockReset();
  vi.mocked(listVariants).mockClear();
});
afterEach(() => vi.useRealTimers());

test("a job just started reads as starting, with a 6 % bar", async () => {
  vi.mocked(listJobs).mockResolvedValue([job({ total: 0, completed: 0 })]);
  render(<JobsBanner />, { wrapper: AdStudioStoreProvider });
  await tick(0);
  expect(screen.getByText("Generating … ads in the cloud…")).toBeInTheDocument();
  expect(screen.getByText("0 of ? — starting…")).toBeInTheDocument();
  expect(document.querySelector("[data-progress]")).toHaveStyle({ width: "6%" });
});

test("done and failed jobs say so; hiding one sends nothing and keeps it hidden", async () => {
  vi.mocked(listJobs).mockResolvedValue([
    job({ id: "a", status: "done", completed: 1 }),
    job({ id: "b", status: "error", error: "" }),
  ]);
  render(<JobsBanner />, { wrapper: AdStudioStoreProvider });
  await tick(0);
  expect(screen.getByText("Generated 1 ad ✓")).toBeInTheDocument();
  expect(screen.getByText("All variants are in Review.")).toBeInTheDocument();
  expect(screen.getByText("see runner logs")).toBeInTheDocument();
  expect(document.querySelectorAll("[data-progress]")).toHaveLength(1); // none on the failed job
  const polls = vi.mocked(listJobs).mock.calls.length;
  act(() => screen.getAllByRole("button", { name: "Hide" })[1]!.click());
  await tick(JOBS_POLL_MS);
  expect(vi.mocked(listJobs).mock.calls.length).toBe(polls + 1);
  expect(screen.queryByText("Generation failed")).toBeNull();
  expect(screen.getByText("Generated 1 ad ✓")).toBeInTheDocument();
});

test("polls every 3 s and revalidates on every second poll that sees a render running", async () => {
  // Only polls that see a render running count, and a render seen finishing revalidates once:
  // the 5th poll sees it done, the 6th is the 5th running one, the 7th the 6th.
  const sequence = ["running", "running", "running", "running", "done", "running", "running"] as const;
  let poll = 0;
  vi.mocked(listJobs).mockImplementation(async () => [
    job({ status: sequence[Math.min(poll++, sequence.length - 1)] }),
  ]);
  render(<JobsBanner />, { wrapper: AdStudioStoreProvider });
  await tick(0);
  const revalidations = () => vi.mocked(listVariants).mock.calls.length - 1; // the first is the mount
  const seen: number[] = [revalidations()];
  for (let i = 1; i < sequence.length; i++) {
    await tick(JOBS_POLL_MS);
    seen.push(revalidations());
  }
  expect(seen).toEqual([0, 1, 1, 2, 3, 3, 4]);
});

test("a failed poll changes nothing, and polling stops on leaving", async () => {
  vi.mocked(listJobs).mockResolvedValueOnce([job({ total: 5, completed: 2, message: " frame 3 " })]);
  vi.mocked(listJobs).mockResolvedValueOnce(null);
  const view = render(<JobsBanner />, { wrapper: AdStudioStoreProvider });
  await tick(0);
  expect(screen.getByText("2 of 5 — frame 3")).toBeInTheDocument();
  await tick(JOBS_POLL_MS);
  expect(screen.getByText("2 of 5 — frame 3")).toBeInTheDocument();
  view.unmount();
  const polls = vi.mocked(listJobs).mock.calls.length;
  await tick(JOBS_POLL_MS * 3);
  expect(vi.mocked(listJobs).mock.calls.length).toBe(polls);
});
