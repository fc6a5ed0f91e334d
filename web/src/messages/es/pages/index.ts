// This language's texts of the lazily loaded pages: one chunk, loaded with the first such page.
export default import.meta.glob<Record<string, unknown>>("./*.json", { eager: true, import: "default" });
