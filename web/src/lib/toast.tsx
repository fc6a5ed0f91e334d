import { createContext, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";

export type ToastType = "success" | "error" | "info";

export interface ToastValue {
  toast: (notice: { message: string; type: ToastType }) => void;
}

interface Notice {
  id: number;
  message: string;
  type: ToastType;
}

const SHOWN_MS = 3000;
const TONES: Record<ToastType, string> = { success: "#16a34a", error: "#dc2626", info: "#3f3f46" };

export const ToastContext = createContext<ToastValue | null>(null);

export function ToastProvider({ children }: { children: ReactNode }) {
  const [notices, setNotices] = useState<Notice[]>([]);
  const nextId = useRef(0);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);

  const toast = useCallback(({ message, type }: { message: string; type: ToastType }) => {
    const id = nextId.current++;
    setNotices((list) => [...list, { id, message, type }]);
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setNotices((list) => list.filter((n) => n.id !== id));
    }, SHOWN_MS);
    timers.current.add(timer);
  }, []);

  const value = useMemo(() => ({ toast }), [toast]);
  return (
    <ToastContext.Provider value={value}>
      {children}
      {notices.length > 0 && (
        <div
          role="status"
          aria-live="polite"
          style={{
            position: "fixed",
            bottom: 24,
            left: "50%",
            transform: "translateX(-50%)",
            display: "flex",
            flexDirection: "column",
            gap: 8,
            zIndex: 1000,
          }}
        >
          {notices.map((n) => (
            <div
              key={n.id}
              style={{ background: TONES[n.type], color: "#fff", padding: "8px 16px", borderRadius: 8, fontSize: 14 }}
            >
              {n.message}
            </div>
          ))}
        </div>
      )}
    </ToastContext.Provider>
  );
}
