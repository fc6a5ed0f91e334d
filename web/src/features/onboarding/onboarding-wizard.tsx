// The first-use wizard, loaded on first need from this module. Smallest
// working form until the real wizard lands: a mark that it is mounted.
export interface OnboardingWizardProps {
  onClose: () => void;
}

export default function OnboardingWizard(_props: OnboardingWizardProps) {
  return <div data-onboarding-wizard="" hidden />;
}
