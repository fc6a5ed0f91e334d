import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";

export type VoiceState = "idle" | "listening" | "thinking" | "speaking";

export interface VoiceFields {
  vs: VoiceState;
  amplitude: number;
  transcript: string;
  lastResponse: string;
}

export interface VoiceStateValue extends VoiceFields {
  setVoiceState: (partial: Partial<VoiceFields>) => void;
  registerControl: (action: (() => void) | null) => void;
  primaryAction: () => void;
}

const INITIAL: VoiceFields = { vs: "idle", amplitude: 0, transcript: "", lastResponse: "" };
const nothing = () => {};

export const VoiceStateContext = createContext<VoiceStateValue>({
  ...INITIAL,
  setVoiceState: nothing,
  registerControl: nothing,
  primaryAction: nothing,
});

export interface VoiceStateProviderProps {
  children: ReactNode;
  /** A press of the primary action before any control is installed: it runs once one is. */
  onActionBeforeControl?: () => void;
}

export function VoiceStateProvider({ children, onActionBeforeControl }: VoiceStateProviderProps) {
  const [fields, setFields] = useState<VoiceFields>(INITIAL);
  // The action lives in a ref: installing one must not re-render readers.
  const action = useRef<(() => void) | null>(null);
  const pressedEarly = useRef(false);
  const early = useRef(onActionBeforeControl);
  useEffect(() => {
    early.current = onActionBeforeControl;
  });

  const setVoiceState = useCallback((partial: Partial<VoiceFields>) => {
    setFields((current) => {
      let next = current;
      for (const key of ["vs", "amplitude", "transcript", "lastResponse"] as const) {
        const value = partial[key];
        if (value !== undefined && value !== current[key]) next = { ...next, [key]: value };
      }
      return next;
    });
  }, []);
  const registerControl = useCallback((next: (() => void) | null) => {
    action.current = next;
    if (next && pressedEarly.current) {
      pressedEarly.current = false;
      next();
    }
  }, []);
  const primaryAction = useCallback(() => {
    if (action.current) {
      action.current();
      return;
    }
    // Kept for the control to come only where the provider says one is coming.
    if (!early.current) return;
    pressedEarly.current = true;
    early.current();
  }, []);

  const value = useMemo(
    () => ({ ...fields, setVoiceState, registerControl, primaryAction }),
    [fields, setVoiceState, registerControl, primaryAction],
  );
  return <VoiceStateContext.Provider value={value}>{children}</VoiceStateContext.Provider>;
}

export function useVoiceState(): VoiceStateValue {
  return useContext(VoiceStateContext);
}
