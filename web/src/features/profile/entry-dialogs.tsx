// The add and edit dialogs of the education, health-goal and career lists.
import { useState } from "react";
import type { Translator } from "../../lib/i18n.tsx";
import { HEALTH_GOAL_CATEGORIES, type CareerGoal, type EducationEntry, type HealthGoal } from "./profile-data.ts";
import { FormDialog, PRIMARY_BUTTON, SelectField, TextField } from "./form-controls.tsx";

type Form<T> = Omit<T, "id">;
export const EMPTY_EDUCATION: Form<EducationEntry> = {
  institution: "",
  degree: "",
  field: "",
  gpa: "",
  graduationYear: "",
};
export const EMPTY_HEALTH: Form<HealthGoal> = { category: "fitness", description: "", target: "", timeline: "" };
export const EMPTY_CAREER: Form<CareerGoal> = {
  title: "",
  description: "",
  targetRole: "",
  timeline: "",
  company: "",
  isCurrent: false,
};

interface EntryDialogProps<T> {
  t: Translator;
  initial: Form<T>;
  editing: boolean;
  onSave: (form: Form<T>) => void;
  onClose: () => void;
}

const str = (value: unknown) => (typeof value === "string" ? value : "");

export function EducationDialog({ t, initial, editing, onSave, onClose }: EntryDialogProps<EducationEntry>) {
  const [form, setForm] = useState(initial);
  const set = (key: keyof Form<EducationEntry>) => (value: string) => setForm((f) => ({ ...f, [key]: value }));
  return (
    <FormDialog title={editing ? t("editEducation") : t("addEducation")} closeLabel={t("close")} onClose={onClose}>
      <TextField
        label={t("institution")}
        placeholder={t("institutionPlaceholder")}
        value={str(form.institution)}
        onChange={set("institution")}
      />
      <div className="flex gap-3">
        <TextField
          label={t("degree")}
          placeholder={t("degreePlaceholder")}
          value={str(form.degree)}
          onChange={set("degree")}
        />
        <TextField
          label={t("field")}
          placeholder={t("fieldPlaceholder")}
          value={str(form.field)}
          onChange={set("field")}
        />
      </div>
      <div className="flex gap-3">
        <TextField
          label={t("graduationYear")}
          placeholder={t("graduationYearPlaceholder")}
          value={str(form.graduationYear)}
          onChange={set("graduationYear")}
        />
        <TextField label={t("gpa")} placeholder={t("gpaPlaceholder")} value={str(form.gpa)} onChange={set("gpa")} />
      </div>
      <button
        type="button"
        className={PRIMARY_BUTTON}
        onClick={() => {
          if (str(form.institution).trim()) onSave(form);
        }}
      >
        {editing ? t("save") : t("add")}
      </button>
    </FormDialog>
  );
}

export const healthCategoryKey = (category: string) => `health${category.charAt(0).toUpperCase()}${category.slice(1)}`;

export function HealthDialog({ t, initial, editing, onSave, onClose }: EntryDialogProps<HealthGoal>) {
  const [form, setForm] = useState(initial);
  const set = (key: keyof Form<HealthGoal>) => (value: string) => setForm((f) => ({ ...f, [key]: value }));
  return (
    <FormDialog title={editing ? t("editHealthGoal") : t("addHealthGoal")} closeLabel={t("close")} onClose={onClose}>
      <SelectField label={t("category")} value={str(form.category)} onChange={set("category")}>
        {HEALTH_GOAL_CATEGORIES.map((c) => (
          <option key={c} value={c}>
            {t(healthCategoryKey(c))}
          </option>
        ))}
      </SelectField>
      <TextField
        label={t("goal")}
        placeholder={t("goalPlaceholder")}
        value={str(form.description)}
        onChange={set("description")}
      />
      <div className="flex gap-3">
        <TextField
          label={t("targetLabel")}
          placeholder={t("targetPlaceholder")}
          value={str(form.target)}
          onChange={set("target")}
        />
        <TextField
          label={t("timeline")}
          placeholder={t("timelinePlaceholder")}
          value={str(form.timeline)}
          onChange={set("timeline")}
        />
      </div>
      <button
        type="button"
        className={PRIMARY_BUTTON}
        onClick={() => {
          if (str(form.description).trim()) onSave(form);
        }}
      >
        {editing ? t("save") : t("add")}
      </button>
    </FormDialog>
  );
}

export function CareerDialog({ t, initial, editing, onSave, onClose }: EntryDialogProps<CareerGoal>) {
  const [form, setForm] = useState(initial);
  const set = (key: keyof Form<CareerGoal>) => (value: string) => setForm((f) => ({ ...f, [key]: value }));
  return (
    <FormDialog title={editing ? t("editCareer") : t("addCareer")} closeLabel={t("close")} onClose={onClose}>
      <TextField
        label={t("title")}
        placeholder={t("titlePlaceholder")}
        value={str(form.title)}
        onChange={set("title")}
      />
      <div className="flex gap-3">
        <TextField
          label={t("role")}
          placeholder={t("rolePlaceholder")}
          value={str(form.targetRole)}
          onChange={set("targetRole")}
        />
        <TextField
          label={t("company")}
          placeholder={t("companyPlaceholder")}
          value={str(form.company)}
          onChange={set("company")}
        />
      </div>
      <TextField
        label={t("description")}
        placeholder={t("descriptionPlaceholder")}
        value={str(form.description)}
        onChange={set("description")}
        multiline
      />
      <button
        type="button"
        aria-pressed={form.isCurrent === true}
        onClick={() => setForm((f) => ({ ...f, isCurrent: !f.isCurrent }))}
        className="flex items-center gap-2 rounded text-sm text-zinc-200"
      >
        <span
          aria-hidden="true"
          className={`flex h-4 w-4 items-center justify-center rounded border ${form.isCurrent ? "border-white bg-white text-black" : "border-white/40"}`}
        >
          {form.isCurrent ? "✓" : ""}
        </span>
        {t("currentRole")}
      </button>
      <TextField
        label={form.isCurrent ? t("sinceLabel") : t("timeline")}
        placeholder={form.isCurrent ? t("sincePlaceholder") : t("careerTimelinePlaceholder")}
        value={str(form.timeline)}
        onChange={set("timeline")}
      />
      <button
        type="button"
        className={PRIMARY_BUTTON}
        onClick={() => {
          if (str(form.title).trim()) onSave(form);
        }}
      >
        {editing ? t("save") : t("add")}
      </button>
    </FormDialog>
  );
}
