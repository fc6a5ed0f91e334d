// Adding or editing a skill: pick it from the taxonomy or name a custom one,
// then say how well you know it.
import { useRef, useState } from "react";
import type { Translator } from "../../lib/i18n.tsx";
import { SKILL_CATEGORIES, SKILL_DESCRIPTIONS } from "../../lib/skills/skill-taxonomy.ts";
import { PROFICIENCIES, titleCase, type SkillEntry } from "./profile-data.ts";
import { FormDialog, PRIMARY_BUTTON, QUIET_BUTTON, SelectField, TextField } from "./form-controls.tsx";

export type SkillForm = Omit<SkillEntry, "id">;
export const EMPTY_SKILL: SkillForm = { name: "", proficiency: "intermediate", years: "", category: "" };
const FIRST_CATEGORY = SKILL_CATEGORIES[0]!.name;

export const proficiencyKey = (p: string) =>
  (PROFICIENCIES as readonly string[]).includes(p) ? `prof${p.charAt(0).toUpperCase()}${p.slice(1)}` : null;

const str = (value: unknown) => (typeof value === "string" ? value : "");

export function SkillDialog({
  t,
  initial,
  editing,
  startAtProficiency,
  onCustomSkill,
  onSave,
  onClose,
}: {
  t: Translator;
  initial: SkillForm;
  editing: boolean;
  startAtProficiency: boolean;
  onCustomSkill: (name: string) => void;
  onSave: (form: SkillForm) => void;
  onClose: () => void;
}) {
  const [form, setForm] = useState<SkillForm>(initial);
  const [step, setStep] = useState<"search" | "proficiency">(startAtProficiency ? "proficiency" : "search");
  const [category, setCategory] = useState(str(initial.category) || FIRST_CATEGORY);
  const [custom, setCustom] = useState(false);
  const customField = useRef<HTMLInputElement>(null);
  const name = str(form.name);
  const title = editing ? t("editSkill", { name }) : step === "proficiency" ? name : t("addSkill");
  const children = SKILL_CATEGORIES.find((c) => c.name === category)?.children ?? [];

  return (
    <FormDialog title={title} closeLabel={t("close")} onClose={onClose} initialFocus={custom ? customField : undefined}>
      {step === "search" ? (
        <>
          {custom ? (
            <>
              <TextField
                label={t("customSkillName")}
                placeholder={t("customSkillPlaceholder")}
                value={name}
                inputRef={customField}
                onChange={(value) => setForm((f) => ({ ...f, name: titleCase(value), category }))}
              />
              <SelectField
                label={t("category")}
                value={category}
                onChange={(value) => {
                  setCategory(value);
                  setForm((f) => ({ ...f, category: value }));
                }}
              >
                {SKILL_CATEGORIES.map((c) => (
                  <option key={c.name}>{c.name}</option>
                ))}
              </SelectField>
              <button
                type="button"
                className={QUIET_BUTTON}
                onClick={() => {
                  setCustom(false);
                  setForm((f) => ({ ...f, name: "" }));
                }}
              >
                {t("backToList")}
              </button>
            </>
          ) : (
            <>
              <SelectField
                label={t("category")}
                value={category}
                onChange={(value) => {
                  setCategory(value);
                  setForm((f) => ({ ...f, name: "" }));
                }}
              >
                {SKILL_CATEGORIES.map((c) => (
                  <option key={c.name}>{c.name}</option>
                ))}
              </SelectField>
              <SelectField
                label={t("skill")}
                value={name}
                onChange={(value) => setForm((f) => ({ ...f, name: value, category }))}
              >
                <option value="">{t("selectSkill")}</option>
                {children.map((skill) => (
                  <option key={skill}>{skill}</option>
                ))}
              </SelectField>
              <button
                type="button"
                className={QUIET_BUTTON}
                onClick={() => {
                  setCustom(true);
                  setForm((f) => ({ ...f, name: "" }));
                }}
              >
                {t("addCustomSkill")}
              </button>
            </>
          )}
          <div>
            <button
              type="button"
              className={PRIMARY_BUTTON}
              disabled={name.trim() === ""}
              onClick={() => {
                if (custom) onCustomSkill(name.trim());
                setStep("proficiency");
              }}
            >
              {t("next")}
            </button>
          </div>
        </>
      ) : (
        <>
          {!editing && !startAtProficiency && (
            <button
              type="button"
              className={QUIET_BUTTON}
              onClick={() => {
                setStep("search");
                setCustom(false);
                setForm((f) => ({ ...f, name: "" }));
              }}
            >
              {t("changeSkill")}
            </button>
          )}
          <div>
            <p className="text-sm font-medium text-white">{name}</p>
            {str(form.category) && <p className="text-xs text-zinc-400">{str(form.category)}</p>}
          </div>
          <fieldset>
            <legend className="text-xs text-zinc-300">{t("proficiency")}</legend>
            <div className="mt-1 grid grid-cols-2 gap-2 sm:grid-cols-4">
              {PROFICIENCIES.map((p) => (
                <button
                  key={p}
                  type="button"
                  aria-pressed={form.proficiency === p}
                  onClick={() => setForm((f) => ({ ...f, proficiency: p }))}
                  className={`rounded-lg border px-2 py-1.5 text-xs ${form.proficiency === p ? "border-white bg-white text-black" : "border-white/15 text-zinc-200"}`}
                >
                  {t(proficiencyKey(p)!)}
                </button>
              ))}
            </div>
          </fieldset>
          <TextField
            label={t("yearsExperience")}
            placeholder={t("yearsPlaceholder")}
            value={str(form.years)}
            onChange={(value) => setForm((f) => ({ ...f, years: value }))}
          />
          <button
            type="button"
            className={PRIMARY_BUTTON}
            onClick={() => {
              if (name.trim()) onSave(form);
            }}
          >
            {editing ? t("save") : t("addToProfile")}
          </button>
        </>
      )}
    </FormDialog>
  );
}

/** The panel a click on the chart opens: what the skill is and why it matters to this user. */
export function SkillCard({
  t,
  skill,
  category,
  notes,
  owned,
  onAdd,
  onEdit,
  onRemove,
  onClose,
}: {
  t: Translator;
  skill: string;
  category: string;
  notes: string[];
  owned: boolean;
  onAdd: () => void;
  onEdit: () => void;
  onRemove: () => void;
  onClose: () => void;
}) {
  const color = SKILL_CATEGORIES.find((c) => c.name === category)?.color;
  const description = SKILL_DESCRIPTIONS[skill];
  return (
    <section
      aria-label={skill}
      className="fixed inset-x-0 bottom-0 z-30 mx-auto max-w-xl rounded-t-2xl border border-white/10 bg-zinc-950 p-5 shadow-2xl"
    >
      <div className="flex items-start justify-between gap-4">
        <div>
          <p
            className="flex items-center gap-1.5 text-xs font-medium tracking-wide uppercase"
            style={{ color: color ?? "rgba(255,255,255,0.4)" }}
          >
            {color && <span aria-hidden="true" className="h-2 w-2 rounded-full" style={{ background: color }} />}
            {category}
          </p>
          <h3 className="mt-1 text-lg font-medium text-white">{skill}</h3>
        </div>
        <button
          type="button"
          aria-label={t("close")}
          onClick={onClose}
          className="rounded px-1 text-zinc-300 hover:text-white"
        >
          ✕
        </button>
      </div>
      {description && <p className="mt-2 text-sm text-zinc-300">{description}</p>}
      {notes.length > 0 && (
        <ul className="mt-3 space-y-1 text-xs text-zinc-300">
          {notes.map((note) => (
            <li key={note}>· {note}</li>
          ))}
        </ul>
      )}
      <div className="mt-4 flex gap-3">
        {owned ? (
          <>
            <button type="button" className={PRIMARY_BUTTON} onClick={onEdit}>
              {t("editProficiency")}
            </button>
            <button type="button" className={QUIET_BUTTON} onClick={onRemove}>
              {t("remove")}
            </button>
          </>
        ) : (
          <button type="button" className={PRIMARY_BUTTON} onClick={onAdd}>
            {t("addToProfile")}
          </button>
        )}
      </div>
    </section>
  );
}
