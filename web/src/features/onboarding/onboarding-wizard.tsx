// The first-use wizard, loaded on first need from this module. Smallest
// working form until the real wizard lands.
export interface OnboardingWizardProps {
  onClose: () => void;
}

export default function OnboardingWizard(_props: OnboardingWizardProps) {
  return null;
}
