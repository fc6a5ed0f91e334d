import type { ReactNode } from "react";

interface IconProps {
  size?: number;
}

/** A stroked outline on a 24-unit view box, in the current colour. */
export function OutlineIcon({ size, children }: { size: number; children: ReactNode }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.5}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

/** The model picker's control. */
export function BrainIcon({ size = 14 }: IconProps) {
  return (
    <OutlineIcon size={size}>
      <path d="M9.5 3.5a3 3 0 0 0-3 3v.2a3 3 0 0 0-2 5.3 3 3 0 0 0 1.5 5 3 3 0 0 0 3.5 3.5 2.5 2.5 0 0 0 2.5-2.5V6a2.5 2.5 0 0 0-2.5-2.5Z" />
      <path d="M14.5 3.5a3 3 0 0 1 3 3v.2a3 3 0 0 1 2 5.3 3 3 0 0 1-1.5 5 3 3 0 0 1-3.5 3.5A2.5 2.5 0 0 1 12 18V6a2.5 2.5 0 0 1 2.5-2.5Z" />
      <path d="M8 10.5a2 2 0 0 0 2 2M16 10.5a2 2 0 0 1-2 2" />
    </OutlineIcon>
  );
}

/** The meeting control while no meeting is being captured. */
export function PeopleIcon({ size = 18 }: IconProps) {
  return (
    <OutlineIcon size={size}>
      <circle cx="9" cy="8" r="3.25" />
      <path d="M3 19.5c.6-3.2 3-5 6-5s5.4 1.8 6 5" />
      <path d="M15.5 5.2a3 3 0 0 1 0 5.6M17.5 14.8c1.8.6 3 2.2 3.5 4.7" />
    </OutlineIcon>
  );
}
