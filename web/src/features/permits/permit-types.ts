// The permit catalogue built into the page, the statuses an application goes
// through, and what the apply form may send for a type.

export interface PermitFormField {
  name: string;
  /** Shown as it is in every language. */
  label: string;
  required: boolean;
  type: "text" | "select" | "number" | "date" | "textarea";
  options?: readonly string[];
}

export interface PermitType {
  id: string;
  name: string;
  category: string;
  description: string;
  sla_days: number;
  requires_inspection: boolean;
  form_fields: readonly PermitFormField[];
}

const field = (
  name: string,
  label: string,
  type: PermitFormField["type"],
  required: boolean,
  options?: readonly string[],
): PermitFormField => ({ name, label, type, required, ...(options ? { options } : {}) });

export const PERMIT_TYPES: readonly PermitType[] = [
  {
    id: "business",
    name: "Business License",
    category: "Commercial",
    description: "Required to operate a business in the jurisdiction.",
    sla_days: 14,
    requires_inspection: false,
    form_fields: [
      field("business_name", "Business name", "text", true),
      field("business_type", "Business type", "select", true, [
        "Sole proprietorship",
        "Partnership",
        "LLC",
        "Corporation",
      ]),
      field("address", "Business address", "text", true),
      field("start_date", "Intended start date", "date", true),
    ],
  },
  {
    id: "construction",
    name: "Construction Permit",
    category: "Building",
    description: "Required for construction or significant renovation work.",
    sla_days: 21,
    requires_inspection: true,
    form_fields: [
      field("project_address", "Project address", "text", true),
      field("project_type", "Project type", "select", true, [
        "New construction",
        "Addition",
        "Renovation",
        "Demolition",
      ]),
      field("estimated_cost", "Estimated cost ($)", "number", true),
      field("description", "Project description", "textarea", true),
      field("start_date", "Planned start date", "date", true),
    ],
  },
  {
    id: "health",
    name: "Health & Safety Permit",
    category: "Health",
    description: "Required for food service establishments and healthcare facilities.",
    sla_days: 10,
    requires_inspection: true,
    form_fields: [
      field("facility_name", "Facility name", "text", true),
      field("facility_type", "Facility type", "select", true, [
        "Restaurant",
        "Food truck",
        "Pharmacy",
        "Clinic",
        "Other",
      ]),
      field("address", "Facility address", "text", true),
      field("capacity", "Maximum capacity", "number", false),
    ],
  },
  {
    id: "vehicle",
    name: "Vehicle / Transport Permit",
    category: "Transport",
    description: "Commercial vehicle or special transport permits.",
    sla_days: 5,
    requires_inspection: false,
    form_fields: [
      field("vehicle_type", "Vehicle type", "select", true, [
        "Commercial truck",
        "Taxi/rideshare",
        "Bus",
        "Special transport",
      ]),
      field("registration", "Vehicle registration", "text", true),
      field("routes", "Operating routes", "textarea", false),
    ],
  },
  {
    id: "import_export",
    name: "Import / Export License",
    category: "Trade",
    description: "Required for international trade activities.",
    sla_days: 30,
    requires_inspection: false,
    form_fields: [
      field("company_name", "Company name", "text", true),
      field("trade_type", "Trade type", "select", true, ["Import", "Export", "Both"]),
      field("goods_category", "Category of goods", "text", true),
      field("countries", "Countries of trade", "text", false),
    ],
  },
];

/** Status id -> badge colours; the label is `status_{id}` of the page's texts. */
export const PERMIT_STATUSES: Readonly<Record<string, string>> = {
  draft: "bg-zinc-400/15 text-zinc-200",
  submitted: "bg-blue-400/15 text-blue-200",
  needs_correction: "bg-amber-400/15 text-amber-200",
  pending_review: "bg-blue-400/15 text-blue-200",
  under_review: "bg-violet-400/15 text-violet-200",
  inspection_required: "bg-orange-400/15 text-orange-200",
  approved: "bg-emerald-400/15 text-emerald-200",
  rejected: "bg-red-400/15 text-red-200",
  issued: "bg-violet-400/15 text-violet-200",
  revoked: "bg-red-400/15 text-red-200",
};
export const OTHER_STATUS = "bg-zinc-400/15 text-zinc-200";

export type FormValues = Readonly<Record<string, string>>;

/** The values a type keeps when it is chosen: those of its own fields, as typed. */
export function valuesFor(type: PermitType, values: FormValues): Record<string, string> {
  const kept: Record<string, string> = {};
  for (const f of type.form_fields) if (Object.hasOwn(values, f.name)) kept[f.name] = values[f.name]!;
  return kept;
}

/** Every required field holds something besides blanks. */
export function isComplete(type: PermitType, values: FormValues): boolean {
  return type.form_fields.every((f) => !f.required || (values[f.name] ?? "").trim() !== "");
}

export interface PermitApplication {
  id: string;
  permit_number: string | null;
  status: string;
  ai_completeness_score: number | null;
  submitted_at: string | null;
  issued_at: string | null;
  permit_type_id: string;
  permit_type_name?: string;
}

export interface PermitVerification {
  valid: boolean;
  revoked: boolean;
  permit_number: string;
  issued_at?: string;
  expires_at?: string;
}
