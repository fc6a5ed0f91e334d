// This language's texts of what the main script shows: one chunk, loaded before the first render.
export default import.meta.glob<Record<string, unknown>>("./*.json", { eager: true, import: "default" });
