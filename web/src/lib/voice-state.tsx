import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from "react";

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

export function VoiceStateProvider({ children }: { children: ReactNode }) {
  const [fields, setFields] = useState<VoiceFields>(INITIAL);
  // The action lives in a ref: installing one must not re-render readers.
  const action = useRef<(() => void) | null>(null);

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
  }, []);
  const primaryAction = useCallback(() => {
    action.current?.();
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
