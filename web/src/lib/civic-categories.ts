// The civic issue categories: what the service stores for a report, in the
// feedback form's grid order, with the dashboard's English label and bar colour.

export interface CivicCategory {
  id: string;
  icon: string;
  label: string;
  colour: string;
}

export const CIVIC_CATEGORIES: readonly CivicCategory[] = [
  { id: "infrastructure", icon: "🏗", label: "Infrastructure", colour: "#3B82F6" },
  { id: "transportation", icon: "🚌", label: "Transportation", colour: "#06B6D4" },
  { id: "public_safety", icon: "🚨", label: "Public Safety", colour: "#EF4444" },
  { id: "health", icon: "🏥", label: "Health & Healthcare", colour: "#8B5CF6" },
  { id: "environment", icon: "🌱", label: "Environment", colour: "#10B981" },
  { id: "education", icon: "📚", label: "Education", colour: "#F59E0B" },
  { id: "housing", icon: "🏠", label: "Housing", colour: "#EC4899" },
  { id: "utilities", icon: "⚡", label: "Utilities", colour: "#F97316" },
  { id: "recreation", icon: "🌳", label: "Parks & Recreation", colour: "#84CC16" },
  { id: "social_services", icon: "🤝", label: "Social Services", colour: "#6366F1" },
  { id: "animal_control", icon: "🐾", label: "Animal Control", colour: "#A78BFA" },
  { id: "noise_nuisance", icon: "🔊", label: "Noise & Nuisance", colour: "#FB923C" },
  { id: "government", icon: "🏛", label: "Government Services", colour: "#64748B" },
  { id: "veterans", icon: "🎖", label: "Veterans Affairs", colour: "#0EA5E9" },
  { id: "mental_health", icon: "🧠", label: "Mental Health", colour: "#C084FC" },
  { id: "labor", icon: "👷", label: "Labor & Employment", colour: "#FBBF24" },
  { id: "homelessness", icon: "🏚", label: "Homelessness", colour: "#78716C" },
  { id: "civil_rights", icon: "⚖️", label: "Civil Rights", colour: "#F43F5E" },
  { id: "disaster", icon: "🌀", label: "Disaster & Emergency", colour: "#DC2626" },
  { id: "aging", icon: "👴", label: "Aging & Senior Services", colour: "#0D9488" },
];

export function civicCategory(id: string): CivicCategory | undefined {
  return CIVIC_CATEGORIES.find((c) => c.id === id);
}
