// Applying for a permit: the type, then its form. Only the chosen type's
// fields are sent; a refused or failed application keeps the dialog and
// everything typed, so the user can try again.
import { useEffect, useRef, useState } from "react";
import { apiFetch } from "../../lib/api-client.ts";
import { refusalText } from "../../lib/api-json.ts";
import { useTranslations } from "../../lib/i18n.tsx";
import { PermitDialog } from "./permit-dialog.tsx";
import {
  isComplete,
  PERMIT_TYPES,
  valuesFor,
  type PermitApplication,
  type PermitFormField,
  type PermitType,
} from "./permit-types.ts";

const INPUT = "w-full rounded-lg border border-white/15 bg-zinc-950 px-3 py-2 text-sm text-white";

function FieldInput({
  field,
  value,
  onChange,
}: {
  field: PermitFormField;
  value: string;
  onChange: (v: string) => void;
}) {
  const t = useTranslations("permits");
  const id = `permit-field-${field.name}`;
  let control;
  if (field.type === "select") {
    control = (
      <select
        id={id}
        value={value}
        required={field.required}
        onChange={(e) => onChange(e.target.value)}
        className={INPUT}
      >
        <option value="">{t("select")}</option>
        {field.options?.map((o) => (
          <option key={o} value={o}>
            {o}
          </option>
        ))}
      </select>
    );
  } else if (field.type === "textarea") {
    control = (
      <textarea
        id={id}
        rows={3}
        value={value}
        required={field.required}
        onChange={(e) => onChange(e.target.value)}
        className={INPUT}
      />
    );
  } else {
    control = (
      <input
        id={id}
        type={field.type}
        value={value}
        required={field.required}
        onChange={(e) => onChange(e.target.value)}
        className={INPUT}
      />
    );
  }
  return (
    <div>
      <label htmlFor={id} className="mb-1 block text-xs text-zinc-300">
        {field.label}
        {field.required && (
          <span aria-hidden="true" className="text-red-400">
            {" "}
            *
          </span>
        )}
      </label>
      {control}
    </div>
  );
}

export function ApplyPermitDialog({
  onClose,
  onApplied,
}: {
  onClose: () => void;
  onApplied: (a: PermitApplication) => void;
}) {
  const t = useTranslations("permits");
  const [type, setType] = useState<PermitType | null>(null);
  const [values, setValues] = useState<Record<string, string>>({});
  const [submitting, setSubmitting] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const submitButton = useRef<HTMLButtonElement>(null);

  // The button was disabled while the request ran, which took the focus: a failure gives it back.
  useEffect(() => {
    if (failure) submitButton.current?.focus();
  }, [failure]);

  const choose = (next: PermitType) => {
    // What another type's fields held goes; a field of the same name keeps its value.
    setValues((v) => valuesFor(next, v));
    setFailure(null);
    setType(next);
  };

  const submit = async () => {
    if (!type || submitting || !isComplete(type, values)) return;
    setSubmitting(true);
    setFailure(null);
    try {
      const response = await apiFetch("/api/permits/apply", {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ permit_type_id: type.id, form_data: valuesFor(type, values) }),
      });
      let application: PermitApplication | null = null;
      if (response.ok) {
        try {
          application = ((await response.json()) as { application?: PermitApplication }).application ?? null;
        } catch {
          application = null;
        }
      }
      if (application) {
        onApplied(application);
        return;
      }
      setFailure((response.ok ? null : await refusalText(response)) ?? t("applyFailed"));
    } catch {
      setFailure(t("networkError"));
    } finally {
      setSubmitting(false);
    }
  };

  const title = type ? t(`ptName_${type.id}`) : t("selectPermitType");
  return (
    <PermitDialog
      title={title}
      onClose={onClose}
      panelClassName="flex max-h-[85vh] max-w-lg flex-col overflow-hidden"
      headClassName="border-b border-white/10 px-5 py-4"
    >
      <div className="overflow-y-auto px-5 py-4">
        {!type ? (
          <ul className="space-y-2">
            {PERMIT_TYPES.map((p) => (
              <li key={p.id}>
                <button
                  type="button"
                  onClick={() => choose(p)}
                  className="w-full rounded-xl border border-white/10 p-3 text-start hover:border-white/25"
                >
                  <span className="flex items-baseline justify-between gap-2">
                    <span className="text-sm font-medium text-white">{t(`ptName_${p.id}`)}</span>
                    <span className="text-[10px] tracking-widest text-zinc-400 uppercase">{t(`ptCat_${p.id}`)}</span>
                  </span>
                  <span className="mt-1 block text-xs text-zinc-300">{t(`ptDesc_${p.id}`)}</span>
                  <span className="mt-1 block text-[11px] text-zinc-400">
                    {t("slaDays", { days: p.sla_days })}
                    {p.requires_inspection && ` · ${t("inspectionRequired")}`}
                  </span>
                </button>
              </li>
            ))}
          </ul>
        ) : (
          <form
            className="space-y-4"
            onSubmit={(e) => {
              e.preventDefault();
              void submit();
            }}
          >
            <button type="button" onClick={() => setType(null)} className="text-xs text-zinc-300 hover:text-white">
              ← {t("backToPermitTypes")}
            </button>
            <p className="text-xs text-zinc-300">
              {t("processingTime", { days: type.sla_days })}
              {type.requires_inspection && ` · ${t("inspectionRequired")}`}
            </p>
            {type.form_fields.map((f) => (
              <FieldInput
                key={`${type.id}:${f.name}`}
                field={f}
                value={values[f.name] ?? ""}
                onChange={(v) => setValues((old) => ({ ...old, [f.name]: v }))}
              />
            ))}
            {failure && (
              <p role="alert" className="text-sm text-red-300">
                {failure}
              </p>
            )}
            <button
              ref={submitButton}
              type="submit"
              disabled={submitting || !isComplete(type, values)}
              className="w-full rounded-full bg-white py-2.5 text-sm font-medium text-black disabled:bg-white/20 disabled:text-zinc-200"
            >
              {submitting ? t("submitting") : t("submitApplication")}
            </button>
          </form>
        )}
      </div>
    </PermitDialog>
  );
}
