import { loadPlaces } from "../../lib/places.ts";

/** The wizard's chunk and its location data, fetched side by side. */
export function loadOnboardingWizard(): Promise<typeof import("./onboarding-wizard.tsx")> {
  const wizard = import("./onboarding-wizard.tsx");
  // The wizard still opens when the location data cannot be had.
  loadPlaces().catch(() => {});
  return wizard;
}
