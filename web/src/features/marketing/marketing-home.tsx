// The public home page at "/" in a browser; part of the main script.
// Smallest working form until the real home page lands.
export function MarketingHome() {
  return (
    <main className="flex min-h-screen items-center justify-center bg-black">
      <h1 className="text-4xl font-light tracking-tight">Orva</h1>
    </main>
  );
}
