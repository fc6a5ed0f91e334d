import {
  buildSuggestions,
  EMPTY_IDENTITY,
  initialsOf,
  loadStoredProfile,
  recordCustomSkill,
  saveLists,
  skillContextNotes,
  titleCase,
  type ProfileLists,
} from "./profile-data.ts";

const NO_LISTS: ProfileLists = { education: [], skills: [], healthGoals: [], careerGoals: [] };

function memoryStore(values: Record<string, string>, { failWrites = false } = {}) {
  const writes: Array<[string, string]> = [];
  return {
    values,
    writes,
    getMetadata: async (key: string) => values[key] ?? "",
    setMetadata: async (key: string, value: string) => {
      if (failWrites) throw new Error("database is locked");
      writes.push([key, value]);
      values[key] = value;
    },
  };
}

describe("profile suggestions", () => {
  it("offers the name and the first six skills from the facts, leaving out owned and dismissed ones", () => {
    const facts = { first_name: "Ana", skills: "chess, Tax Law ,, knitting", age: 41 };
    const ids = (s: ReturnType<typeof buildSuggestions>) => s.map((x) => x.id);
    const all = buildSuggestions(facts, EMPTY_IDENTITY, NO_LISTS, new Set());
    expect(all.map((s) => [s.id, s.value])).toEqual([
      ["identity:name", "Ana"],
      ["skill:chess", "chess"],
      ["skill:tax_law", "Tax Law"],
      ["skill:knitting", "knitting"],
    ]);
    expect(ids(buildSuggestions(facts, EMPTY_IDENTITY, NO_LISTS, new Set(["identity:name"])))).not.toContain(
      "identity:name",
    );
    const owned = { ...NO_LISTS, skills: [{ id: "1", name: "CHESS", proficiency: "expert", years: "" }] };
    expect(ids(buildSuggestions(facts, { ...EMPTY_IDENTITY, name: "Ana" }, owned, new Set()))).toEqual([
      "skill:tax_law",
      "skill:knitting",
    ]);
    const eight = buildSuggestions({ skills: "a,b,c,d,e,f,g,h" }, EMPTY_IDENTITY, NO_LISTS, new Set());
    expect(eight).toHaveLength(6);
  });

  it("takes the first non-blank fact of each kind and skips what the lists already hold", () => {
    const facts = { job_title: "  ", role: "Nurse", fitness_goal: "Swim weekly", city: "Lyon" };
    const lists = {
      ...NO_LISTS,
      healthGoals: [{ id: "h", category: "fitness", description: "swim WEEKLY", target: "", timeline: "" }],
    };
    expect(buildSuggestions(facts, EMPTY_IDENTITY, lists, new Set()).map((s) => [s.id, s.value])).toEqual([
      ["identity:location", "Lyon"],
      ["career:occupation", "Nurse"],
    ]);
  });
});

describe("profile lists in the store", () => {
  it("loads each list on its own and never writes over one that did not parse", async () => {
    const health = JSON.stringify([{ id: "h1", category: "sleep", description: "8 hours", steps: 9000 }]);
    const store = memoryStore({
      profile_education: "[{not json",
      profile_skills: JSON.stringify([{ id: "s1", name: "Grit", proficiency: "expert", years: "2" }]),
      profile_health_goals: health,
      profile_career_goals: JSON.stringify({ not: "a list" }),
      profile: JSON.stringify({ first_name: "Ana" }),
      profile_dismissed_suggestions: JSON.stringify(["skill:chess", 7]),
    });
    const loaded = await loadStoredProfile(store);
    expect([...loaded.unloaded].sort()).toEqual(["careerGoals", "education"]);
    expect(loaded.lists.education).toEqual([]);
    expect(loaded.lists.skills.map((s) => s.name)).toEqual(["Grit"]);
    expect(loaded.facts).toEqual({ first_name: "Ana" });
    expect(loaded.dismissed).toEqual(["skill:chess"]);

    // A later save writes the loaded lists only; the other writer's member stays on the health entry.
    const lists = {
      ...loaded.lists,
      education: [{ id: "e", institution: "X", degree: "", field: "", gpa: "", graduationYear: "" }],
    };
    await saveLists(store, lists, loaded.unloaded);
    expect(store.writes.map(([key]) => key).sort()).toEqual(["profile_health_goals", "profile_skills"]);
    expect(store.values.profile_education).toBe("[{not json");
    expect(JSON.parse(store.values.profile_health_goals!)[0].steps).toBe(9000);
  });

  it("rejects a save whose write fails", async () => {
    await expect(saveLists(memoryStore({}, { failWrites: true }), NO_LISTS, new Set())).rejects.toThrow(
      "database is locked",
    );
  });

  it("records a custom skill once and suggests it to the service every time", async () => {
    const store = memoryStore({});
    const suggest = vi.fn();
    await recordCustomSkill(store, "Data Viz", suggest);
    await recordCustomSkill(store, "Data Viz", suggest);
    expect(JSON.parse(store.values.custom_skills_submitted!)).toEqual(["Data Viz"]);
    expect(suggest.mock.calls).toEqual([["Data Viz"], ["Data Viz"]]);
    await recordCustomSkill(memoryStore({}, { failWrites: true }), "Kite", suggest);
    expect(suggest).toHaveBeenLastCalledWith("Kite");
  });
});

describe("profile text helpers", () => {
  it.each([
    ["  ada   king ", "AK"],
    ["Plato", "PL"],
    ["", "?"],
    ["   ", "?"],
    ["jean paul sartre", "JS"],
  ])("initialsOf(%j) is %j", (name, initials) => expect(initialsOf(name)).toBe(initials));

  it.each([
    ["  data   and viz ", "Data And Viz"],
    ["data viz", "Data Viz"],
    ["iOS dev", "IOS Dev"],
    ["", ""],
  ])("titleCase(%j) is %j", (raw, cased) => expect(titleCase(raw)).toBe(cased));
});

describe("skill context notes", () => {
  const cognitive = (name: string) => ({ id: name, name, proficiency: "advanced", years: "", category: "Cognitive" });
  it("counts the other skills of the category and keeps at most three notes in order", () => {
    const lists: ProfileLists = {
      ...NO_LISTS,
      skills: [cognitive("Memory"), cognitive("Planning")],
      careerGoals: [
        {
          id: "c",
          title: "Chess coach",
          description: "",
          targetRole: "planning lead",
          timeline: "",
          company: "",
          isCurrent: false,
        },
      ],
      education: [
        { id: "e", institution: "U", degree: "MSc", field: "Cognitive science", gpa: "", graduationYear: "" },
      ],
    };
    expect(skillContextNotes("Planning", "Cognitive", lists, { notes: "I love planning trips" })).toEqual([
      { kind: "goal", goal: "Chess coach" },
      { kind: "field", field: "Cognitive science" },
      { kind: "others", count: 1, category: "Cognitive" },
    ]);
    const three = { ...NO_LISTS, skills: ["Memory", "Attention", "Judgment", "Planning"].map(cognitive) };
    expect(skillContextNotes("Planning", "Cognitive", three, { about: 5 })).toEqual([
      { kind: "others", count: 3, category: "Cognitive" },
    ]);
  });
});
