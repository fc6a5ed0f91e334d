// The levers of a brief, how they multiply into combinations, and the brief the render runner gets.
export type LeverMode = "auto" | "fix" | "vary";

export interface LeverSetting {
  mode: LeverMode;
  values: string[];
}

export interface Lever {
  key: string;
  label: string;
  values: readonly string[];
}

export const CREATIVE_LEVERS: readonly Lever[] = [
  { key: "hook", label: "Hook type", values: ["joke", "fact", "question", "statement"] },
  {
    key: "angle",
    label: "Angle",
    values: [
      "voice-first",
      "privacy",
      "memory",
      "emotional-support",
      "proactivity",
      "companionship",
      "get-things-done",
    ],
  },
  {
    key: "hookPattern",
    label: "Hook pattern",
    values: ["did-you-know", "what-if", "bold-claim", "relatable-pain", "pov", "surprising-stat"],
  },
  { key: "tone", label: "Tone", values: ["warm", "playful", "awe", "intimate", "urgent"] },
  {
    key: "audience",
    label: "Audience",
    values: ["everyone", "night-owls", "founders", "students", "busy-parents", "professionals"],
  },
  { key: "cta", label: "CTA", values: ["none", "soft", "direct"] },
  { key: "length", label: "Length (s)", values: ["8", "12", "15"] },
];

export const ROTATED_LEVERS: readonly Lever[] = [
  { key: "voice", label: "Voice", values: ["aoede", "kore", "charon"] },
  { key: "music", label: "Music", values: ["none", "calm", "ambient", "cinematic", "lofi"] },
  { key: "background", label: "AI background", values: ["none", "ambient", "cinematic", "abstract"] },
];

export const FORMATS = ["vertical", "square", "horizontal"] as const;
export const MAX_VARIANTS = 50;

export type LeverSettings = Record<string, LeverSetting>;

export const AUTO: LeverSetting = { mode: "auto", values: [] };

/** Values a lever on vary spans: the chosen ones, or all of them when none is chosen. */
export function spanned(lever: Lever, setting: LeverSetting): number {
  return setting.values.length > 0 ? setting.values.length : lever.values.length;
}

export function combinations(settings: LeverSettings): number {
  return CREATIVE_LEVERS.reduce((product, lever) => {
    const setting = settings[lever.key] ?? AUTO;
    return product * (setting.mode === "vary" ? spanned(lever, setting) : 1);
  }, 1);
}

export type GenerationMode = "explore" | "sample";

export function variantCount(mode: GenerationMode, combos: number, sample: number): number {
  return Math.max(1, mode === "explore" ? Math.min(combos, MAX_VARIANTS) : sample);
}

export interface BriefForm {
  mode: GenerationMode;
  sample: number;
  levers: LeverSettings;
  theme: string;
  formats: string[];
  bias: boolean;
}

export interface GenerationBrief {
  count: number;
  theme?: string;
  formats: string[];
  biasToWinners: boolean;
  mode: GenerationMode;
  levers: Record<string, LeverSetting>;
  voice?: LeverSetting;
  music?: LeverSetting;
  background?: LeverSetting;
}

export function buildBrief(form: BriefForm): GenerationBrief {
  const levers: Record<string, LeverSetting> = {};
  for (const lever of CREATIVE_LEVERS) {
    const setting = form.levers[lever.key];
    if (setting && setting.mode !== "auto") levers[lever.key] = { mode: setting.mode, values: [...setting.values] };
  }
  const brief: GenerationBrief = {
    count: variantCount(form.mode, combinations(form.levers), form.sample),
    formats: [...form.formats],
    biasToWinners: form.bias,
    mode: form.mode,
    levers,
  };
  if (form.theme !== "") brief.theme = form.theme;
  for (const lever of ROTATED_LEVERS) {
    const setting = form.levers[lever.key];
    if (setting && setting.mode !== "auto") {
      brief[lever.key as "voice" | "music" | "background"] = { mode: setting.mode, values: [...setting.values] };
    }
  }
  return brief;
}

/** A mode button: auto forgets the values, fix and vary keep what was chosen. */
export function withMode(setting: LeverSetting, mode: LeverMode): LeverSetting {
  return { mode, values: mode === "auto" ? [] : setting.values };
}

/** A value chip: on fix the value becomes the only one; on vary it is added or removed. */
export function withValue(setting: LeverSetting, value: string): LeverSetting {
  if (setting.mode === "fix") return { mode: "fix", values: [value] };
  const has = setting.values.includes(value);
  return { mode: setting.mode, values: has ? setting.values.filter((v) => v !== value) : [...setting.values, value] };
}
